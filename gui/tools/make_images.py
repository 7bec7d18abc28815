#!/usr/bin/env python3
"""Draws the program's embedded images: the "Main icon", the queue window's
six toolbar images and the colour settings' three page icons, each 32 x 32
pixels, and the colour settings' six command icons, 16 x 16 pixels; all
8-bit RGBA PNG.

    python3 gui/tools/make_images.py gui/data/images

The pictures are plain shapes drawn here (4 x 4 supersampled for smooth
edges); the build embeds the PNG files it finds in gui/data/images
(gui/data/README.md). Run it again after changing a picture and commit the
files it writes. Standard library only; the output is byte-for-byte the
same on every run.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 32
SS = 4  # samples per pixel along each axis


def png(pixels):
    """pixels: rows of (r, g, b, a) tuples, as many rows as columns."""
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(shapes, size=SIZE):
    """shapes: list of (inside(x, y) -> bool, (r, g, b, a)), later ones on top."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    colour = (0, 0, 0, 0)
                    for inside, c in shapes:
                        if inside(x, y):
                            colour = c
                    a = colour[3] / 255.0
                    acc[0] += colour[0] * a
                    acc[1] += colour[1] * a
                    acc[2] += colour[2] * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                rgb = tuple(int(round(acc[i] / acc[3])) for i in range(3))
            else:
                rgb = (0, 0, 0)
            row.append(rgb + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def line(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)

    def inside(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / (length * length)
        t = min(max(t, 0.0), 1.0)
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


INK = (28, 64, 140, 255)
WHITE = (255, 255, 255, 255)
CYAN = (0, 174, 239, 255)
MAGENTA = (236, 0, 140, 255)
YELLOW = (255, 221, 0, 255)
GREEN = (46, 160, 67, 255)
RED = (200, 40, 40, 255)
GREY = (110, 116, 124, 255)
LIGHT = (200, 205, 212, 255)
FOLDER = (232, 180, 60, 255)
FOLDER_DARK = (196, 140, 30, 255)
DARK = (50, 54, 60, 255)

IMAGES = {
    # A white "T" on an ink-blue tile, three ink drops below its bar.
    "main_icon": [
        (rounded(1, 1, 31, 31, 6), INK),
        (rect(7, 6, 25, 11), WHITE),
        (rect(13.5, 6, 18.5, 26), WHITE),
        (circle(8.5, 21, 2.6), CYAN),
        (circle(23.5, 21, 2.6), MAGENTA),
        (circle(23.5, 15.5, 2.0), YELLOW),
    ],
    "play": [
        (circle(16, 16, 14), GREEN),
        (polygon([(12, 8.5), (12, 23.5), (24, 16)]), WHITE),
    ],
    "stop": [
        (circle(16, 16, 14), RED),
        (rect(10.5, 10.5, 21.5, 21.5), WHITE),
    ],
    "delete": [
        (line(8, 8, 24, 24, 5), RED),
        (line(24, 8, 8, 24, 5), RED),
    ],
    "trash": [
        (rect(6, 6, 26, 9), GREY),
        (rect(12, 3, 20, 6), GREY),
        (polygon([(8, 10), (24, 10), (22.5, 29), (9.5, 29)]), GREY),
        (rect(12, 13, 13.6, 26), LIGHT),
        (rect(15.2, 13, 16.8, 26), LIGHT),
        (rect(18.4, 13, 20, 26), LIGHT),
    ],
    "print": [
        (rect(9, 3, 23, 12), WHITE),
        (rect(9, 3, 23, 4), DARK),
        (rounded(3, 11, 29, 24, 3), GREY),
        (rect(9, 19, 23, 29), WHITE),
        (rect(11, 22, 21, 23), CYAN),
        (rect(11, 25, 18, 26), MAGENTA),
        (circle(25, 15, 1.3), GREEN),
    ],
    "folder": [
        (polygon([(3, 8), (12, 8), (15, 11), (29, 11), (29, 26), (3, 26)]), FOLDER_DARK),
        (polygon([(3, 13), (29, 13), (29, 26), (3, 26)]), FOLDER),
    ],
    # The colour settings' page icons.
    # "Inksets": four ink drops, cyan, magenta, yellow and black.
    "page_inksets": [
        (circle(9, 12, 4.5), CYAN),
        (polygon([(4.8, 10.5), (13.2, 10.5), (9, 2)]), CYAN),
        (circle(23, 12, 4.5), MAGENTA),
        (polygon([(18.8, 10.5), (27.2, 10.5), (23, 2)]), MAGENTA),
        (circle(9, 25, 4.5), YELLOW),
        (polygon([(4.8, 23.5), (13.2, 23.5), (9, 15)]), YELLOW),
        (circle(23, 25, 4.5), DARK),
        (polygon([(18.8, 23.5), (27.2, 23.5), (23, 15)]), DARK),
    ],
    # "Profiles": a colour triangle (red, green, blue corners) on a tile.
    "page_profiles": [
        (rounded(1, 1, 31, 31, 5), LIGHT),
        (polygon([(16, 4), (28, 27), (4, 27)]), WHITE),
        (polygon([(16, 4), (22, 15.5), (10, 15.5)]), GREEN),
        (polygon([(10, 15.5), (16, 27), (4, 27)]), RED),
        (polygon([(22, 15.5), (28, 27), (16, 27)]), (40, 90, 220, 255)),
    ],
    # "Curves": a chart with two axes and a rising curve.
    "page_curves": [
        (rounded(1, 1, 31, 31, 5), WHITE),
        (rect(5, 4, 7, 27), GREY),
        (rect(5, 25, 28, 27), GREY),
        (line(7, 25, 12, 20, 2.4), INK),
        (line(12, 20, 16, 14, 2.4), INK),
        (line(16, 14, 21, 9, 2.4), INK),
        (line(21, 9, 27, 6, 2.4), INK),
        (line(7, 25, 27, 6, 1.0), LIGHT),
    ],
}

# The colour settings' command icons, 16 x 16, by command kind.
SMALL_IMAGES = {
    # add: a green plus.
    "cmd_add": [
        (rect(6.5, 2, 9.5, 14), GREEN),
        (rect(2, 6.5, 14, 9.5), GREEN),
    ],
    # delete: a red cross.
    "cmd_delete": [
        (line(3.5, 3.5, 12.5, 12.5, 2.8), RED),
        (line(12.5, 3.5, 3.5, 12.5, 2.8), RED),
    ],
    # edit: a pencil.
    "cmd_edit": [
        (line(4.5, 11.5, 12, 4, 3.6), FOLDER),
        (line(11, 5, 13, 3, 3.6), RED),
        (polygon([(2, 14), (3, 10.5), (5.5, 13)]), DARK),
    ],
    # duplicate: two sheets, one over the other.
    "cmd_duplicate": [
        (rect(2, 2, 10, 11), GREY),
        (rect(3, 3, 9, 10), WHITE),
        (rect(6, 5, 14, 14), GREY),
        (rect(7, 6, 13, 13), WHITE),
    ],
    # import: an arrow down into a tray.
    "cmd_import": [
        (rect(6.5, 1, 9.5, 7), INK),
        (polygon([(3.5, 6), (12.5, 6), (8, 10.5)]), INK),
        (rect(2, 11, 14, 14), GREY),
        (rect(2, 8.5, 4, 14), GREY),
        (rect(12, 8.5, 14, 14), GREY),
    ],
    # export: an arrow up out of a tray.
    "cmd_export": [
        (rect(6.5, 4.5, 9.5, 10), INK),
        (polygon([(3.5, 5.5), (12.5, 5.5), (8, 1)]), INK),
        (rect(2, 11, 14, 14), GREY),
        (rect(2, 8.5, 4, 14), GREY),
        (rect(12, 8.5, 14, 14), GREY),
    ],
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "images")
    os.makedirs(out, exist_ok=True)
    for name, shapes in sorted(IMAGES.items()):
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(render(shapes)))
    for name, shapes in sorted(SMALL_IMAGES.items()):
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(render(shapes, 16)))


if __name__ == "__main__":
    main()
