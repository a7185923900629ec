#!/usr/bin/env bash
# Builds the Windows programs optimised (into build-windows-release/) and writes the archive a
# Windows user downloads, dist/dravik-VERSION-windows-x64.zip, with one folder dravik-VERSION/:
#   dravik.exe, dravik-cli.exe      the programs, stripped, static (nothing to install)
#   使い方.html                      the guide, one page with its pictures inside
#   はじめにお読みください.txt        what the programs are, how to start them, where the guide is
#   LICENSE.txt, THIRD-PARTY-NOTICES.txt
# The text files are UTF-8 with a byte order mark and CR LF line ends: Notepad shows them
# right on every Windows, whatever its code page, and other tools still read them as UTF-8.
# The archive is reproducible: its entries are sorted and dated at the last commit
# (SOURCE_DATE_EPOCH, which also dates the programs), so a rerun writes the same bytes.
# scripts/check-package.py then checks its contents and runs dravik-cli.exe from it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows python3-markdown
version=$(scripts/version.sh)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
build="build-windows-release"
archive=dist/dravik-$version-windows-x64.zip

DRAVIK_WINDOWS_OPTIMISE='' scripts/build-windows.sh --programs "$build"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/dravik-$version
mkdir "$folder"
for program in dravik dravik-cli; do
  x86_64-w64-mingw32-strip -o "$folder/$program.exe" "$build/bin/$program.exe"
done
scripts/build-guide.py "$folder/使い方.html"

# UTF-8 with a byte order mark, CR LF line ends.
windows_text() {
  { printf '\xef\xbb\xbf'; sed -e "s/{{version}}/$(scripts/version.sh --box)/g" -e 's/$/\r/' "$1"; } >"$2"
}
windows_text packaging/windows/はじめにお読みください.txt "$folder/はじめにお読みください.txt"
windows_text LICENSE "$folder/LICENSE.txt"
windows_text THIRD-PARTY-NOTICES "$folder/THIRD-PARTY-NOTICES.txt"

mkdir -p dist
/usr/bin/python3 - "$stage" "$archive" <<'PY'
import os, pathlib, sys, time, zipfile

stage, archive = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
# A zip entry holds its time to two seconds, from 1980 on, without a time zone: the commit's
# time in UTC.
stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
partial = archive.with_name(archive.name + ".partial")
with zipfile.ZipFile(partial, "w") as zip:
    for path in sorted(stage.rglob("*")):
        name = path.relative_to(stage).as_posix() + ("/" if path.is_dir() else "")
        entry = zipfile.ZipInfo(name, stamp)
        if path.is_dir():
            entry.external_attr = (0o40755 << 16) | 0x10
            zip.writestr(entry, b"")
        else:
            entry.external_attr = (0o100755 if path.suffix == ".exe" else 0o100644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            zip.writestr(entry, path.read_bytes(), compresslevel=9)
partial.replace(archive)
PY

# Wine runs the unpacked dravik-cli.exe in a prefix of this build folder.
WINEPREFIX=$PWD/$build/wine scripts/check-package.py --run "$archive"
echo "$archive written ($(stat -c %s "$archive") bytes)"
