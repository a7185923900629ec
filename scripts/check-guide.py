#!/usr/bin/env python3
"""Checks the guide: that every picture and every internal link of its page resolves.

Usage: scripts/check-guide.py PAGE.html [--source FOLDER]

On the built page: every link to "#name" names an element of the page, no two elements share an
id, every picture is a PNG inside the page (a data: address) or a file beside the page, and
every link to a file beside the page finds it. Links to other sites are left alone: the guide is
read without a network. With --source (docs/guide), also that each picture file of the folder
is shown by guide.md, and that each is one that scripts/screenshot.sh takes (its scenes, with or
without "-win32"), so that every picture can be renewed from the programs. Prints each fault
and exits 1 when there is one.
"""

import argparse
import base64
import binascii
import html.parser
import pathlib
import re
import subprocess
import sys
import urllib.parse

ROOT = pathlib.Path(__file__).resolve().parent.parent
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids = []
        self.links = []
        self.pictures = []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if "id" in attributes:
            self.ids.append(attributes["id"])
        if tag == "a" and "name" in attributes:
            self.ids.append(attributes["name"])
        if tag == "a" and "href" in attributes:
            self.links.append(attributes["href"])
        if tag == "img":
            self.pictures.append(attributes.get("src", ""))


def local_file(page, address):
    path = urllib.parse.unquote(urllib.parse.urlsplit(address).path)
    return (page.parent / path).resolve()


def page_faults(page):
    parsed = Page()
    parsed.feed(page.read_text(encoding="utf-8"))
    faults = []
    seen = set()
    for name in parsed.ids:
        if name in seen:
            faults.append(f"two elements have the id {name!r}")
        seen.add(name)
    for link in parsed.links:
        parts = urllib.parse.urlsplit(link)
        if parts.scheme or parts.netloc:
            continue
        if not parts.path:
            if urllib.parse.unquote(parts.fragment) not in seen:
                faults.append(f"the link {link!r} names no element of the page")
        elif not local_file(page, link).exists():
            faults.append(f"the link {link!r} finds no file beside the page")
    for picture in parsed.pictures:
        if picture.startswith("data:"):
            header, _, data = picture.partition(",")
            try:
                ok = header == "data:image/png;base64" and \
                    base64.b64decode(data, validate=True).startswith(PNG_SIGNATURE)
            except binascii.Error:
                ok = False
            if not ok:
                faults.append(f"a picture inside the page is no PNG ({header})")
        elif urllib.parse.urlsplit(picture).scheme or not picture:
            faults.append(f"the picture {picture!r} is not inside the page or beside it")
        elif not local_file(page, picture).is_file():
            faults.append(f"the picture {picture!r} finds no file beside the page")
    if not parsed.pictures:
        faults.append("the page shows no picture")
    return faults


def source_faults(folder):
    text = (folder / "guide.md").read_text(encoding="utf-8")
    shown = {(folder / name).resolve() for name in re.findall(r"!\[[^\]]*\]\(([^)\s]+)", text)}
    scenes = subprocess.run([ROOT / "scripts/screenshot.sh", "--list"], check=True,
                            capture_output=True, text=True).stdout.split()
    faults = []
    for file in sorted((folder / "pictures").glob("*")):
        name = file.relative_to(folder)
        if file.resolve() not in shown:
            faults.append(f"the picture {name} is not shown by the guide")
        if file.suffix != ".png" or file.stem.removesuffix("-win32") not in scenes:
            faults.append(f"the picture {name} is no scene of scripts/screenshot.sh")
    return faults


def main():
    parser = argparse.ArgumentParser(description="Checks the guide's page and pictures.")
    parser.add_argument("page", type=pathlib.Path)
    parser.add_argument("--source", type=pathlib.Path)
    arguments = parser.parse_args()
    faults = page_faults(arguments.page)
    if arguments.source:
        faults += source_faults(arguments.source)
    for fault in faults:
        print(f"check-guide: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
