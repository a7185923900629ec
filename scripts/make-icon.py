#!/usr/bin/env python3
"""Writes app/dravik.ico: the three blue bars of growing length of app/dravik.svg, at 16, 32
and 48 pixels, as 32-bit images with alpha."""
import struct
import sys
from pathlib import Path

BLUE = (0x28, 0x5A, 0xA0)
BARS = [(4, 5, 10, 6), (4, 14, 18, 6), (4, 23, 26, 6)]  # x, y, width, height on a 32 grid


def image(size):
    scale = size / 32
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up, as in a bitmap
        row = bytearray()
        for x in range(size):
            inside = any(bx * scale <= x + 0.5 < (bx + bw) * scale and by * scale <= y + 0.5 < (by + bh) * scale
                         for bx, by, bw, bh in BARS)
            row += bytes((BLUE[2], BLUE[1], BLUE[0], 255)) if inside else bytes(4)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return header + pixels + bytes(mask_row * size)


def main():
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "app" / "dravik.ico"
    target.write_bytes(out + b"".join(images))


main()
