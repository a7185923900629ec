#!/usr/bin/env bash
# Builds the Linux programs (in build/, as ./test.sh does) and writes the Debian package
# dist/dravik_VERSION_amd64.deb: both programs, the desktop entry and icon, the manual pages,
# and in /usr/share/doc/dravik/ the guide (guide.html), the copyright file and the changelog.
# Its dependencies are what dpkg-shlibdeps finds the programs need. Every file is dated at the
# last commit (SOURCE_DATE_EPOCH), so a rerun writes the same bytes. scripts/check-package.py
# then checks the package and runs the dravik-cli it installs; lintian reviews it last.
# Usage: scripts/package-debian.sh [--no-lintian]
#   The maintainer named in the package is "$DEBFULLNAME <$DEBEMAIL>" when both are set.
set -euo pipefail
cd "$(dirname "$0")/.."

lintian=1
[ "${1:-}" = --no-lintian ] && lintian=0
extra=(dpkg-dev python3-markdown)
[ $lintian -eq 1 ] && extra+=(lintian)
scripts/install-deps.sh "${extra[@]}"

version=$(scripts/version.sh)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
maintainer="${DEBFULLNAME:-The dravik developers} <${DEBEMAIL:-dravik@example.org}>"
build=build
package=dist/dravik_${version}_amd64.deb

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${DRAVIK_JOBS:-$(nproc)}" --target dravik dravik-cli

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
# As Debian's own packages are stripped: the symbols and the compiler's notes go, the build id
# stays.
strip --remove-section=.comment --remove-section=.note "$root"/usr/bin/*
gzip -9n "$root"/usr/share/man/man1/*.1
doc=$root/usr/share/doc/dravik
mkdir -p "$doc"
cp packaging/debian/copyright THIRD-PARTY-NOTICES "$doc/"
scripts/build-guide.py "$doc/guide.html"
# The guide, registered with the system's documentation index.
mkdir -p "$root/usr/share/doc-base"
cat >"$root/usr/share/doc-base/dravik" <<EOF
Document: dravik
Title: dravik 使い方
Author: the dravik developers
Abstract: The guide to dravik, in Japanese: the window field by field, keys for CSV and
 fixed-width files, details, pattern files, the console program, messages and questions.
Section: Text

Format: HTML
Index: /usr/share/doc/dravik/guide.html
Files: /usr/share/doc/dravik/guide.html
EOF
# A package built from its own sources has one changelog, in Debian's format.
cat >"$stage/changelog" <<EOF
dravik ($version) unstable; urgency=medium

  * dravik $version, built from the sources at commit $(git rev-parse --short=12 HEAD).

 -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
EOF
gzip -9n <"$stage/changelog" >"$doc/changelog.gz"

# Plain modes whatever the umask: programs and folders 0755, the rest 0644.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*

# dpkg-shlibdeps reads a source package's control file; a minimal one serves.
mkdir -p "$stage/debian"
printf 'Source: dravik\n\nPackage: dravik\nArchitecture: amd64\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O -e root/usr/bin/dravik -e root/usr/bin/dravik-cli 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package-debian.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<EOF
Package: dravik
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk --apparent-size "$root/usr" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Description: sort CSV and fixed-width text files by up to three keys
 dravik sorts text files of records, one record per line, by up to three
 keys and writes every record byte for byte unchanged in the new order, each
 ending in CR LF. It is meant for Shift_JIS (code page 932) or UTF-8 CSV and
 fixed-width exports of business systems.
 .
 The window (dravik, in Japanese) and the console program (dravik-cli) share
 pattern files with the Windows programs. Keys compare as text, as numbers or
 as dates, optionally folding full-width and half-width forms, kana and
 letter case. A file is never damaged: the result replaces it only once it
 is complete.
EOF
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p dist
dpkg-deb --root-owner-group -Zxz --build "$root" "$package.partial" >/dev/null
mv "$package.partial" "$package"
scripts/check-package.py --run "$package"
if [ $lintian -eq 1 ]; then
  lintian --info "$package" || true
fi
echo "$package written ($(stat -c %s "$package") bytes)"
