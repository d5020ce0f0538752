#!/usr/bin/env python3
"""Draws the Quellix 2 application icon and writes it as an ICO.

The artwork is a folder with a sheet of list lines sticking out of it. The ICO holds twelve
images: 48, 32 and 16 pixels square, each at 32 bits (with alpha), 24, 8 and 4 bits per pixel
(with a transparency mask). It is the one source of the program's icon: the program embeds it as
"MAINICON", and packaging derives its theme icons from it.

Usage: make_mainicon.py [OUTPUT]   (default: mainicon.ico beside this script)
Only the Python standard library is needed; the output is deterministic.
"""

import os
import struct
import sys

SIZES = (48, 32, 16)
DEPTHS = (32, 24, 8, 4)
SUBSAMPLES = 4

# Colours, RGB.
FOLDER_EDGE = (122, 83, 16)
FOLDER_BACK = (214, 160, 62)
FOLDER_FRONT_TOP = (252, 212, 110)
FOLDER_FRONT_BOTTOM = (236, 176, 56)
PAPER_EDGE = (96, 104, 116)
PAPER = (255, 255, 255)
BULLET = (36, 92, 176)
LINE = (120, 136, 156)

# The sixteen colours of the classic 4-bit palette.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def inside(x, y, box, radius=0.0):
    """True when (x, y) lies in box = (left, top, right, bottom) with rounded corners."""
    left, top, right, bottom = box
    if x < left or x > right or y < top or y > bottom:
        return False
    if radius <= 0:
        return True
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def grow(box, by):
    left, top, right, bottom = box
    return (left - by, top - by, right + by, bottom + by)


def sample(x, y, pixel):
    """Colour and coverage of the artwork at (x, y) in the unit square; `pixel` is one pixel's
    width, so that outlines stay one pixel wide at every size."""
    colour = None
    back = (0.06, 0.16, 0.94, 0.88)
    tab = (0.06, 0.10, 0.42, 0.22)
    for shape, r in ((back, 0.05), (tab, 0.04)):
        if inside(x, y, grow(shape, pixel), r):
            colour = FOLDER_EDGE
    for shape, r in ((back, 0.05), (tab, 0.04)):
        if inside(x, y, shape, r):
            colour = FOLDER_BACK
    paper = (0.20, 0.06, 0.84, 0.70)
    if inside(x, y, grow(paper, pixel), 0.0):
        colour = PAPER_EDGE
    if inside(x, y, paper, 0.0):
        colour = PAPER
        for row in range(4):
            top = 0.13 + row * 0.11
            if inside(x, y, (0.27, top, 0.35, top + 0.06)):
                colour = BULLET
            elif inside(x, y, (0.40, top + 0.01, 0.77 - 0.08 * (row % 2), top + 0.05)):
                colour = LINE
    front = (0.04, 0.42, 0.96, 0.92)
    if inside(x, y, grow(front, pixel), 0.06):
        colour = FOLDER_EDGE
    if inside(x, y, front, 0.06):
        t = (y - front[1]) / (front[3] - front[1])
        colour = tuple(round(a + (b - a) * t) for a, b in zip(FOLDER_FRONT_TOP, FOLDER_FRONT_BOTTOM))
    return colour


def render(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    rows = []
    pixel = 1.0 / size
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px + (sx + 0.5) / SUBSAMPLES) / size
                    y = (py + (sy + 0.5) / SUBSAMPLES) / size
                    c = sample(x, y, pixel)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * covered / SUBSAMPLES ** 2)
                row.append(tuple(round(v / covered) for v in total) + (alpha,))
        rows.append(row)
    return rows


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


def popular_palette(rows, count):
    """The `count` most frequent opaque colours (ties broken by value, for a stable result)."""
    frequency = {}
    for row in rows:
        for r, g, b, a in row:
            if a >= 128:
                frequency[(r, g, b)] = frequency.get((r, g, b), 0) + 1
    ranked = sorted(frequency, key=lambda c: (-frequency[c], c))[:count]
    return ranked + [(0, 0, 0)] * (count - len(ranked))


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def bitmap(rows, depth):
    """One ICO image: BITMAPINFOHEADER, palette, colour rows and mask rows, bottom row first."""
    size = len(rows)
    palette = []
    if depth == 8:
        palette = popular_palette(rows, 256)
    elif depth == 4:
        palette = VGA16
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, depth, 0, 0, 0, 0,
                         len(palette), 0)
    body = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    cache = {}
    for row in reversed(rows):
        data = bytearray()
        if depth == 32:
            for r, g, b, a in row:
                data += bytes((b, g, r, a))
        elif depth == 24:
            for r, g, b, a in row:
                data += bytes((b, g, r)) if a >= 128 else b"\0\0\0"
        else:
            indexes = []
            for r, g, b, a in row:
                if a < 128:
                    indexes.append(0)
                else:
                    key = (r, g, b)
                    if key not in cache:
                        cache[key] = nearest(key, palette)
                    indexes.append(cache[key])
            if depth == 8:
                data += bytes(indexes)
            else:
                for i in range(0, len(indexes), 2):
                    data.append(indexes[i] << 4 | indexes[i + 1])
        body += padded(bytes(data))
    for row in reversed(rows):
        bits = 0
        data = bytearray()
        for i, (_, _, _, a) in enumerate(row):
            # Set bits are transparent.
            bits = bits << 1 | (1 if a < 128 else 0)
            if i % 8 == 7:
                data.append(bits)
                bits = 0
        if len(row) % 8:
            data.append(bits << (8 - len(row) % 8))
        body += padded(bytes(data))
    return header + body


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "mainicon.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        for depth in DEPTHS:
            images.append((size, depth, bitmap(rows, depth)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    blobs = b""
    for size, depth, blob in images:
        colours = 16 if depth == 4 else 0
        directory += struct.pack("<BBBBHHII", size, size, colours, 0, 1, depth, len(blob),
                                 offset + len(blobs))
        blobs += blob
    with open(output, "wb") as out:
        out.write(directory + blobs)


if __name__ == "__main__":
    main()
