#!/usr/bin/python3
"""Builds the guide, one HTML page, from its Markdown source docs/guide/guide.md.

Usage: scripts/build-guide.py [--source FILE.md] OUTPUT.html

The converter is Python-Markdown (Debian's python3-markdown, hence the system's Python) with
tables, heading ids ("## 見出し {#name}"), a table of contents where "[TOC]" stands, and fenced
code. Every picture is read from beside the source and placed inside the page as a data:
address, so that the page is one file that can be copied, mailed or opened from the archive on
its own; its size is taken from the PNG header, so that the page does not shift while it
loads. "{{version}}" becomes the version as the version box shows it ("1.02.02"), "{{release}}"
as the packages' names carry it ("1.2.2"). A picture that is
missing, not a PNG or not a file of the guide's folder stops the build. The same source gives
the same bytes.
"""

import argparse
import base64
import html
import pathlib
import re
import struct
import subprocess
import sys

import markdown
from markdown.extensions import Extension
from markdown.extensions.toc import slugify_unicode
from markdown.treeprocessors import Treeprocessor

ROOT = pathlib.Path(__file__).resolve().parent.parent
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

STYLE = """
body { margin: 0; background: #f4f4f0; color: #222;
  font-family: "Yu Gothic UI", "Yu Gothic", Meiryo, "Noto Sans CJK JP", "IPAexGothic", "IPAPGothic",
    sans-serif; line-height: 1.75; }
main { max-width: 52em; margin: 0 auto; padding: 1.5em 2em 4em; background: #fff; }
h1 { font-size: 1.8em; border-bottom: 3px solid #c8a400; padding-bottom: .2em; }
h2 { font-size: 1.35em; margin-top: 2.2em; border-left: 6px solid #c8a400; padding-left: .5em; }
h3 { font-size: 1.1em; margin-top: 1.6em; }
img { max-width: 100%; height: auto; border: 1px solid #bbb; box-shadow: 2px 2px 6px #ccc; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: .3em .6em; vertical-align: top; text-align: left; }
th { background: #f3eccb; }
code { font-family: "BIZ UDGothic", "MS Gothic", "IPAGothic", monospace; background: #f2f2f2;
  padding: 0 .2em; }
pre { background: #f2f2f2; padding: .7em 1em; overflow-x: auto; line-height: 1.4; }
pre code { padding: 0; }
.toc { background: #fafaf2; border: 1px solid #ddd; padding: .5em 1.5em; }
.toc ul { margin: .2em 0; }
blockquote { margin: 1em 0; padding: .2em 1em; border-left: 4px solid #8ab; background: #f3f8fa; }
@media print { body { background: #fff; } main { max-width: none; } img { box-shadow: none; } }
"""

TEMPLATE = """<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>{style}</style>
</head>
<body>
<main>
{body}
</main>
</body>
</html>
"""


def png_size(data, name):
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        raise SystemExit(f"build-guide: {name} is not a PNG picture")
    return struct.unpack(">II", data[16:24])


class EmbedPictures(Treeprocessor):
    def __init__(self, md, folder):
        super().__init__(md)
        self.folder = folder

    def run(self, root):
        for image in root.iter("img"):
            source = image.get("src", "")
            file = (self.folder / source).resolve()
            if "://" in source or source.startswith("data:") or not file.is_relative_to(self.folder):
                raise SystemExit(f"build-guide: the picture {source} is not a file of {self.folder}")
            if not file.is_file():
                raise SystemExit(f"build-guide: the picture {source} is missing ({file})")
            data = file.read_bytes()
            width, height = png_size(data, source)
            image.set("src", "data:image/png;base64," + base64.b64encode(data).decode("ascii"))
            image.set("width", str(width))
            image.set("height", str(height))


class Pictures(Extension):
    def __init__(self, folder):
        super().__init__()
        self.folder = folder

    def extendMarkdown(self, md):
        # After the inline patterns have made the <img> elements.
        md.treeprocessors.register(EmbedPictures(md, self.folder), "embed_pictures", 5)


def title_of(text):
    # The first heading of the first level, without an id of its own.
    for line in text.splitlines():
        if line.startswith("# "):
            return html.escape(re.sub(r"\s*\{#[^}]*\}\s*$", "", line[2:]).strip())
    raise SystemExit("build-guide: the guide has no heading of the first level")


def main():
    parser = argparse.ArgumentParser(description="Builds the guide's HTML page.")
    parser.add_argument("--source", type=pathlib.Path, default=ROOT / "docs/guide/guide.md")
    parser.add_argument("output", type=pathlib.Path)
    arguments = parser.parse_args()

    source = arguments.source.resolve()
    text = source.read_text(encoding="utf-8")
    for placeholder, option in (("{{version}}", ["--box"]), ("{{release}}", [])):
        version = subprocess.run([ROOT / "scripts/version.sh", *option], check=True,
                                 capture_output=True, text=True).stdout.strip()
        text = text.replace(placeholder, version)

    converter = markdown.Markdown(
        extensions=["tables", "attr_list", "fenced_code", "sane_lists", "toc",
                    Pictures(source.parent)],
        extension_configs={"toc": {"slugify": slugify_unicode, "toc_depth": "2-3"}},
        output_format="html")
    body = converter.convert(text)
    page = TEMPLATE.format(title=title_of(text), style=STYLE.strip(), body=body)
    arguments.output.parent.mkdir(parents=True, exist_ok=True)
    arguments.output.write_text(page, encoding="utf-8", newline="\n")


if __name__ == "__main__":
    sys.exit(main())
