#!/usr/bin/env python3
"""The checks of the guide and of the packages find what they are there to find: a broken link
or picture of the guide, a file missing from or added to a package."""

import base64
import pathlib
import subprocess
import tempfile
import unittest
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
PNG = (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00"
       b"\x90wS\xde\x00\x00\x00\x0cIDATx\x9cc\xf8\xff\xff?\x00\x05\xfe\x02\xfe\r\xefF\xb8\x00\x00"
       b"\x00\x00IEND\xaeB`\x82")


def run(*command):
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True)
    return result.returncode, result.stderr


def version():
    return subprocess.run([ROOT / "scripts/version.sh"], capture_output=True, text=True,
                          check=True).stdout.strip()


class GuideCheck(unittest.TestCase):
    def check(self, body, files=()):
        with tempfile.TemporaryDirectory() as folder:
            page = pathlib.Path(folder) / "page.html"
            page.write_text(f"<!DOCTYPE html><html><body>{body}</body></html>", encoding="utf-8")
            for name in files:
                (pathlib.Path(folder) / name).write_bytes(PNG)
            return run(ROOT / "scripts/check-guide.py", page)

    def test_a_sound_page_passes(self):
        inline = "data:image/png;base64," + base64.b64encode(PNG).decode()
        status, errors = self.check(f'<h2 id="詳細">x</h2><a href="#%E8%A9%B3%E7%B4%B0">x</a>'
                                    f'<a href="#詳細">x</a><img src="{inline}"><img src="a.png">'
                                    '<a href="https://example.org/">x</a>', files=["a.png"])
        self.assertEqual((status, errors), (0, ""))

    def test_each_fault_is_named(self):
        inline = "data:image/png;base64," + base64.b64encode(PNG).decode()
        cases = [
            ('<a href="#nowhere">x</a><img src="' + inline + '">', "'#nowhere' names no element"),
            ('<img src="missing.png">', "'missing.png' finds no file"),
            ('<img src="data:image/png;base64,' + base64.b64encode(b"GIF89a").decode() + '">',
             "is no PNG"),
            ('<img src="https://example.org/a.png">', "is not inside the page or beside it"),
            ('<p id="a"></p><p id="a"></p><img src="' + inline + '">', "two elements have the id 'a'"),
            ('<a href="other.html">x</a><img src="' + inline + '">', "'other.html' finds no file"),
            ("<p>no picture</p>", "shows no picture"),
        ]
        for body, fault in cases:
            with self.subTest(fault=fault):
                status, errors = self.check(body)
                self.assertEqual(status, 1)
                self.assertIn(fault, errors)


class PackageCheck(unittest.TestCase):
    def test_a_file_missing_from_or_added_to_the_archive_is_named(self):
        folder = f"dravik-{version()}"
        complete = ["dravik.exe", "dravik-cli.exe", "使い方.html", "はじめにお読みください.txt",
                    "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]
        for missing, added in [("LICENSE.txt", None), ("dravik-cli.exe", None), (None, "extra.txt")]:
            with self.subTest(missing=missing, added=added), tempfile.TemporaryDirectory() as scratch:
                archive = pathlib.Path(scratch) / f"{folder}-windows-x64.zip"
                names = [n for n in complete if n != missing] + ([added] if added else [])
                with zipfile.ZipFile(archive, "w") as zip:
                    zip.writestr(f"{folder}/", b"")
                    for name in names:
                        zip.writestr(f"{folder}/{name}", b"\xef\xbb\xbfx\r\n")
                status, errors = run(ROOT / "scripts/check-package.py", archive)
                self.assertEqual(status, 1)
                if missing:
                    self.assertIn(f"the archive lacks {folder}/{missing}", errors)
                else:
                    self.assertIn(f"the archive holds {folder}/{added}", errors)

    def test_a_file_missing_from_the_debian_package_is_named(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch) / "root"
            (root / "DEBIAN").mkdir(parents=True)
            (root / "DEBIAN/control").write_text(
                f"Package: dravik\nVersion: {version()}\nArchitecture: amd64\n"
                "Maintainer: x <x@example.org>\nDescription: x\n x\n")
            (root / "usr/bin").mkdir(parents=True)
            (root / "usr/bin/dravik-cli").write_bytes(b"")
            package = pathlib.Path(scratch) / f"dravik_{version()}_amd64.deb"
            subprocess.run(["dpkg-deb", "--root-owner-group", "--build", root, package],
                           check=True, capture_output=True)
            status, errors = run(ROOT / "scripts/check-package.py", package)
            self.assertEqual(status, 1)
            self.assertIn("the package lacks usr/bin/dravik\n", errors)
            self.assertIn("the package lacks usr/share/doc/dravik/copyright", errors)
            self.assertNotIn("lacks usr/bin/dravik-cli", errors)


if __name__ == "__main__":
    unittest.main()
