#!/usr/bin/env python3
"""Draws the Quellix 2 application icon and writes it as an ICO, larger PNGs and an SVG.

The artwork is a folder with a sheet of list lines sticking out of it. The ICO holds twelve
images: 48, 32 and 16 pixels square, each at 32 bits (with alpha), 24, 8 and 4 bits per pixel
(with a transparency mask). The program embeds it as "MAINICON", and packaging cuts the 16, 32
and 48 pixel theme icons from it. The same drawing gives the larger theme icons, quellix-64.png,
quellix-128.png and quellix-256.png, and the scalable one, quellix.svg.

Usage: make_mainicon.py [FOLDER]   (default: the folder of this script)
Only the Python standard library is needed; the output is deterministic.
"""

import os
import struct
import sys
import zlib

SIZES = (48, 32, 16)
# The theme icons beyond the ICO's.
LARGE_SIZES = (64, 128, 256)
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


# The one outline width of the larger images and the scalable one, as a part of the side: one
# pixel at 64 pixels. The smaller images keep one pixel.
OUTLINE = 1.0 / 64


def shapes(pixel):
    """The artwork in the unit square, painted in this order, each over the ones before: tuples of
    (box, corner radius, paint), where paint is an RGB colour or FRONT_GRADIENT. `pixel` is the
    outline's width, drawn as the same shape grown by it and painted first."""
    shapes = []
    back = (0.06, 0.16, 0.94, 0.88)
    tab = (0.06, 0.10, 0.42, 0.22)
    for shape, r in ((back, 0.05), (tab, 0.04)):
        shapes.append((grow(shape, pixel), r, FOLDER_EDGE))
    for shape, r in ((back, 0.05), (tab, 0.04)):
        shapes.append((shape, r, FOLDER_BACK))
    paper = (0.20, 0.06, 0.84, 0.70)
    shapes.append((grow(paper, pixel), 0.0, PAPER_EDGE))
    shapes.append((paper, 0.0, PAPER))
    for row in range(4):
        top = 0.13 + row * 0.11
        shapes.append(((0.27, top, 0.35, top + 0.06), 0.0, BULLET))
        shapes.append(((0.40, top + 0.01, 0.77 - 0.08 * (row % 2), top + 0.05), 0.0, LINE))
    shapes.append((grow(FRONT, pixel), 0.06, FOLDER_EDGE))
    shapes.append((FRONT, 0.06, FRONT_GRADIENT))
    return shapes


FRONT = (0.04, 0.42, 0.96, 0.92)
FRONT_GRADIENT = "front"


def sample(x, y, artwork):
    """Colour of the artwork (a list from shapes()) at (x, y) in the unit square; None outside."""
    colour = None
    for box, radius, paint in artwork:
        if inside(x, y, box, radius):
            colour = paint
    if colour == FRONT_GRADIENT:
        t = (y - FRONT[1]) / (FRONT[3] - FRONT[1])
        colour = tuple(round(a + (b - a) * t) for a, b in zip(FOLDER_FRONT_TOP, FOLDER_FRONT_BOTTOM))
    return colour


def render(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    rows = []
    artwork = shapes(max(1.0 / size, OUTLINE))
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px + (sx + 0.5) / SUBSAMPLES) / size
                    y = (py + (sy + 0.5) / SUBSAMPLES) / size
                    c = sample(x, y, artwork)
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


def png(rows):
    """A PNG of 8-bit RGBA rows."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    """The artwork as an SVG: the same shapes in the same order, the outline at OUTLINE."""
    def number(v):
        return ("%.6f" % v).rstrip("0").rstrip(".")

    def colour(rgb):
        return "#%02x%02x%02x" % rgb

    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 1 1">',
        '  <title>Quellix 2</title>',
        '  <defs>',
        '    <linearGradient id="front" x1="0" y1="0" x2="0" y2="1">',
        '      <stop offset="0" stop-color="%s"/>' % colour(FOLDER_FRONT_TOP),
        '      <stop offset="1" stop-color="%s"/>' % colour(FOLDER_FRONT_BOTTOM),
        '    </linearGradient>',
        '  </defs>',
    ]
    for (left, top, right, bottom), radius, paint in shapes(OUTLINE):
        fill = "url(#front)" if paint == FRONT_GRADIENT else colour(paint)
        corner = ' rx="%s"' % number(radius) if radius > 0 else ""
        lines.append('  <rect x="%s" y="%s" width="%s" height="%s"%s fill="%s"/>' % (
            number(left), number(top), number(right - left), number(bottom - top), corner, fill))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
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
    with open(os.path.join(folder, "mainicon.ico"), "wb") as out:
        out.write(directory + blobs)
    for size in LARGE_SIZES:
        with open(os.path.join(folder, "quellix-%d.png" % size), "wb") as out:
            out.write(png(render(size)))
    with open(os.path.join(folder, "quellix.svg"), "w", encoding="utf-8") as out:
        out.write(svg())


if __name__ == "__main__":
    main()
