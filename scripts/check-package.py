#!/usr/bin/env python3
"""Checks a package that scripts/package-windows.sh or scripts/package-debian.sh wrote.

Usage: scripts/check-package.py [--run] dist/dravik-VERSION-windows-x64.zip
       scripts/check-package.py [--run] dist/dravik_VERSION_amd64.deb

Both: the name carries the version of scripts/version.sh; the package holds exactly the files
listed below, each in its place (a missing or an unexpected file is a fault); the guide inside
passes scripts/check-guide.py and names the version; the libraries the programs need are the
ones THIRD-PARTY-NOTICES names. The archive: its text files are UTF-8 with a byte order mark and
CR LF line ends, and the programs need no DLL beyond Windows' own. The Debian package: its
control fields, dependencies that dpkg-shlibdeps computed, gzipped manual pages and changelog,
a machine-readable copyright file.

With --run, also: the archive is unpacked into a fresh folder and dravik-cli.exe runs from there
under Wine (--version and one sort); the Debian package is unpacked into a scratch root
(dpkg -x) and the dravik-cli installed there runs (--version and one sort).
Prints each fault and exits 1 when there is one.
"""

import argparse
import gzip
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The archive's files below its one folder dravik-VERSION/.
WINDOWS_FILES = ["dravik.exe", "dravik-cli.exe", "使い方.html", "はじめにお読みください.txt",
                 "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]
# The Debian package's files.
DEBIAN_FILES = ["usr/bin/dravik", "usr/bin/dravik-cli",
                "usr/share/applications/dravik.desktop",
                "usr/share/icons/hicolor/scalable/apps/dravik.svg",
                "usr/share/man/man1/dravik.1.gz", "usr/share/man/man1/dravik-cli.1.gz",
                "usr/share/doc/dravik/copyright", "usr/share/doc/dravik/changelog.gz",
                "usr/share/doc/dravik/THIRD-PARTY-NOTICES", "usr/share/doc/dravik/guide.html",
                "usr/share/doc-base/dravik"]
DEBIAN_PROGRAMS = ["usr/bin/dravik", "usr/bin/dravik-cli"]
# What each shared library of the Linux programs is called in THIRD-PARTY-NOTICES.
LINUX_LIBRARIES = [(r"libQt6\w+\.so", "Qt 6"), (r"libicu\w+\.so", "ICU"),
                   (r"libstdc\+\+\.so", "libstdc++"), (r"libgcc_s\.so", "libgcc_s"),
                   (r"lib(c|m)\.so", "GNU C Library")]

# One sort that both runs make: a Shift_JIS CSV file with a header, by field 2 as a number.
SORT_INPUT = "番号,金額\r\n1,\"1,200\"\r\n2,300\r\n3,\"12,000\"\r\n".encode("cp932")
SORT_OUTPUT = "番号,金額\r\n2,300\r\n1,\"1,200\"\r\n3,\"12,000\"\r\n".encode("cp932")
SORT_ARGUMENTS = ["--header", "-k", "2:n", "-o", "sorted.csv", "input.csv"]


class Faults(list):
    def expect(self, condition, text):
        if not condition:
            self.append(text)


def tool(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options).stdout


def version():
    return tool(ROOT / "scripts/version.sh", text=True).strip()


def box_version():
    return tool(ROOT / "scripts/version.sh", "--box", text=True).strip()


def compare_files(faults, found, expected, where):
    for name in sorted(set(expected) - set(found)):
        faults.append(f"{where} lacks {name}")
    for name in sorted(set(found) - set(expected)):
        faults.append(f"{where} holds {name}, which it should not")


def check_guide(faults, page):
    faults.expect(box_version() in page.read_text(encoding="utf-8"),
                  f"the guide does not name the version {box_version()}")
    result = subprocess.run([ROOT / "scripts/check-guide.py", page], capture_output=True, text=True)
    faults.extend(line for line in result.stderr.splitlines() if line)
    faults.expect(result.returncode == 0 or result.stderr, "the guide's check failed")


def notices():
    return (ROOT / "THIRD-PARTY-NOTICES").read_text(encoding="utf-8")


def run_in(folder, command):
    """Runs `command` in `folder`; its status, standard output and error. The streams go to
    files, not pipes: a Wine server that the command starts outlives it and would hold a pipe
    open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, timeout=300).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


def check_sort(faults, command, folder, where):
    """Runs `command` (a list) with --version and one sort in `folder`."""
    status, out, err = run_in(folder, command + ["--version"])
    faults.expect(status == 0 and out.decode(errors="replace").strip() == f"Version {box_version()}",
                  f"{where} --version printed {out!r} {err!r}")
    (folder / "input.csv").write_bytes(SORT_INPUT)
    status, out, err = run_in(folder, command + SORT_ARGUMENTS)
    output = folder / "sorted.csv"
    faults.expect(status == 0 and output.exists() and output.read_bytes() == SORT_OUTPUT,
                  f"{where} did not sort: status {status}, {err!r}")


def windows_imports(program):
    dump = tool("x86_64-w64-mingw32-objdump", "-p", program, text=True)
    return re.findall(r"DLL Name: (\S+)", dump)


def check_windows(faults, archive, run):
    folder = f"dravik-{version()}"
    faults.expect(archive.name == f"{folder}-windows-x64.zip",
                  f"the archive is named {archive.name}, not {folder}-windows-x64.zip")
    with zipfile.ZipFile(archive) as zip:
        entries = zip.infolist()
        compare_files(faults, [e.filename for e in entries],
                      [f"{folder}/"] + [f"{folder}/{name}" for name in WINDOWS_FILES], "the archive")
        faults.expect(len({e.date_time for e in entries}) == 1, "the archive's entries differ in date")
        faults.expect([e.filename for e in entries] == sorted(e.filename for e in entries),
                      "the archive's entries are not sorted")
        with tempfile.TemporaryDirectory() as scratch:
            unpacked = pathlib.Path(scratch) / "展開先"
            zip.extractall(unpacked)
            for entry in entries:
                if entry.is_dir():
                    continue
                file = unpacked / entry.filename
                data = file.read_bytes()
                if file.suffix == ".txt":
                    faults.expect(data.startswith(b"\xef\xbb\xbf"), f"{entry.filename} has no byte order mark")
                    faults.expect(data.count(b"\n") == data.count(b"\r\n") and data.endswith(b"\r\n"),
                                  f"{entry.filename} has lines that do not end in CR LF")
                    try:
                        data.decode("utf-8")
                    except UnicodeDecodeError:
                        faults.append(f"{entry.filename} is not UTF-8")
                elif file.suffix == ".exe":
                    if not data.startswith(b"MZ"):
                        faults.append(f"{entry.filename} is no Windows program")
                        continue
                    for dll in windows_imports(file):
                        faults.expect(dll in notices().split("2. The Linux programs")[0],
                                      f"{entry.filename} needs {dll}, which THIRD-PARTY-NOTICES does not name")
            readme = unpacked / folder / "はじめにお読みください.txt"
            if readme.exists():
                faults.expect(box_version() in readme.read_text(encoding="utf-8-sig"),
                              "はじめにお読みください.txt does not name the version")
            if (unpacked / folder / "使い方.html").exists():
                check_guide(faults, unpacked / folder / "使い方.html")
            if run and not faults:
                check_sort(faults, [str(ROOT / "scripts/wine-run.sh"), "dravik-cli.exe"], unpacked / folder,
                           "dravik-cli.exe")


def check_debian(faults, package, run):
    expected_name = f"dravik_{version()}_amd64.deb"
    faults.expect(package.name == expected_name, f"the package is named {package.name}, not {expected_name}")
    field = lambda name: tool("dpkg-deb", "-f", package, name, text=True).strip()
    faults.expect(field("Package") == "dravik", "the package is not called dravik")
    faults.expect(field("Version") == version(), f"the package's version is {field('Version')}")
    faults.expect(field("Architecture") == "amd64", "the package is not for amd64")
    depends = field("Depends")
    for library in ("libc6", "libstdc++6", "libqt6widgets6", "libicu"):
        faults.expect(library in depends, f"the package does not depend on {library}: {depends!r}")

    listing = tool("dpkg-deb", "-c", package, text=True).splitlines()
    files = {}
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        if not mode.startswith("d"):
            files[path.removeprefix("./")] = (mode, owner)
    compare_files(faults, files, DEBIAN_FILES, "the package")
    for path, (mode, owner) in files.items():
        wanted = "-rwxr-xr-x" if path in DEBIAN_PROGRAMS else "-rw-r--r--"
        faults.expect(mode == wanted and owner == "root/root", f"{path} is {mode} {owner}, not {wanted} root/root")

    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch) / "root"
        tool("dpkg", "-x", package, root)
        for name in DEBIAN_FILES:
            file = root / name
            if not file.exists():
                continue
            if file.suffix == ".gz":
                try:
                    gzip.decompress(file.read_bytes())
                except OSError:
                    faults.append(f"{name} is not gzipped")
        copyright = root / "usr/share/doc/dravik/copyright"
        if copyright.exists():
            faults.expect(copyright.read_text().startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
                "the copyright file is not in the machine-readable format")
        if (root / "usr/share/doc/dravik/guide.html").exists():
            check_guide(faults, root / "usr/share/doc/dravik/guide.html")
        for program in DEBIAN_PROGRAMS:
            if not (root / program).exists():
                continue
            if not (root / program).read_bytes().startswith(b"\x7fELF"):
                faults.append(f"{program} is no Linux program")
                continue
            needed = re.findall(r"NEEDED\s+(\S+)", tool("objdump", "-p", root / program, text=True))
            for library in needed:
                names = [name for pattern, name in LINUX_LIBRARIES if re.match(pattern, library)]
                faults.expect(names and names[0] in notices(),
                              f"{program} needs {library}, which THIRD-PARTY-NOTICES does not name")
        if run and not faults:
            work = pathlib.Path(scratch) / "作業"
            work.mkdir()
            check_sort(faults, [str(root / "usr/bin/dravik-cli")], work, "the installed dravik-cli")


def main():
    parser = argparse.ArgumentParser(description="Checks a dravik package.")
    parser.add_argument("--run", action="store_true", help="also run dravik-cli from it")
    parser.add_argument("package", type=pathlib.Path)
    arguments = parser.parse_args()
    faults = Faults()
    if not arguments.package.is_file():
        faults.append(f"{arguments.package} does not exist")
    elif arguments.package.suffix == ".zip":
        check_windows(faults, arguments.package, arguments.run)
    else:
        check_debian(faults, arguments.package, arguments.run)
    for fault in faults:
        print(f"check-package: {fault}", file=sys.stderr)
    if not faults:
        print(f"check-package: {arguments.package} is complete" + (", and runs" if arguments.run else ""))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
