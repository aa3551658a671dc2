#!/usr/bin/env python3
"""Draws the main window's bitmaps and writes them as 24-bit BMP files.

Pictograms of the owner-drawn buttons (13 x 13, white is transparent):
  Bullet*.bmp      133 unchecked, 134 checked, 136 unchecked disabled,
                   137 checked disabled
  Chevron*.bmp     143 down, 144 up
  Triangle*.bmp    188 enabled, 189 disabled
Statistics pictures (12 x 12): 182 duration, 185 volume, 187 upload speed,
186 download speed. The default window background tile (142, 8 x 8) and the
default operator logo (132, 90 x 30). The diagnostics report's row images
(161, two 16 x 16 images side by side, white is transparent): 0 a group, 1 an
item.

Usage: make_images.py [output folder]   (default: this script's folder)
"""
import math
import os
import struct
import sys

WHITE = (255, 255, 255)
GREEN = (0x77, 0xB2, 0x68)     # the default bullets colour
DARK = (0x30, 0x30, 0x30)
GREY = (0x9A, 0x9A, 0x9A)      # disabled pictograms
RING = (0x80, 0x80, 0x80)
BLUE = (0x1F, 0x4E, 0x8C)
SKY = (0xEE, 0xF3, 0xFA)


def canvas(width, height, color=WHITE):
    return [[color for _ in range(width)] for _ in range(height)]


def write_bmp(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        body += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(body), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def disc(pixels, cx, cy, radius, color):
    for y, row in enumerate(pixels):
        for x in range(len(row)):
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                row[x] = color


def ring(pixels, cx, cy, outer, inner, color):
    for y, row in enumerate(pixels):
        for x in range(len(row)):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if inner * inner < d <= outer * outer:
                row[x] = color


def bullet(checked, enabled):
    p = canvas(13, 13)
    ring(p, 6, 6, 6.2, 4.9, RING if enabled else GREY)
    if checked:
        disc(p, 6, 6, 3.2, GREEN if enabled else GREY)
    return p


def chevron(up):
    p = canvas(13, 13)
    disc(p, 6, 6, 6.2, GREEN)
    for i in range(4):
        for dx in (-i, i):
            y = 4 + i if up else 8 - i
            for t in (0, 1):
                p[y + (t if up else -t)][6 + dx] = WHITE
    return p


def triangle(enabled):
    p = canvas(13, 13)
    color = GREEN if enabled else GREY
    for x in range(3, 10):
        for y in range(6 - (9 - x) // 2 - 1, 6 + (9 - x) // 2 + 2):
            if 0 <= y < 13 and abs(y - 6) <= (9 - x) * 0.75 + 0.5:
                p[y][x] = color
    return p


def clock():
    p = canvas(12, 12)
    ring(p, 5.5, 5.5, 5.6, 4.4, DARK)
    for y in range(2, 6):
        p[y][6] = DARK
    for x in range(6, 9):
        p[6][x] = DARK
    return p


def volume():
    p = canvas(12, 12)
    for i, h in enumerate((4, 7, 10)):
        for x in range(1 + 4 * i, 4 + 4 * i):
            for y in range(11 - h, 11):
                p[y][x] = DARK
    return p


def arrow(up):
    p = canvas(12, 12)
    for y in range(12):
        row = y if up else 11 - y
        if row < 6:
            for x in range(6 - row, 6 + row):
                p[y][x] = DARK
        else:
            for x in range(4, 8):
                p[y][x] = DARK
    return p


def background():
    p = canvas(8, 8, WHITE)
    for y in range(8):
        for x in range(8):
            if (x + y) % 8 == 0:
                p[y][x] = SKY
    return p


def logo():
    w, h = 90, 30
    p = canvas(w, h)
    for y in range(h):
        for x in range(w):
            t = x / (w - 1)
            p[y][x] = tuple(int(a + (b - a) * t) for a, b in zip(BLUE, (0x4C, 0x8E, 0xD8)))
    # A hawk's wings: a white chevron across the left third.
    for x in range(6, 40):
        y = int(8 + abs(x - 23) * 0.55)
        for t in range(3):
            if 0 <= y + t < h:
                p[y + t][x] = WHITE
    # A horizon line under it.
    for x in range(46, 84):
        p[21][x] = WHITE
        p[22][x] = WHITE
    for x in range(46, 70):
        p[15][x] = WHITE
    return p


def report_rows():
    p = canvas(32, 16)
    # 0, a group of values: a folder in the logo's blue.
    for y in range(4, 14):
        for x in range(1, 15):
            p[y][x] = BLUE
    for y in range(2, 4):
        for x in range(1, 7):
            p[y][x] = BLUE
    for x in range(2, 14):
        p[5][x] = SKY
    # 1, one value: a bullet in the bullets' green.
    ring(p, 23.5, 7.5, 4.6, 3.4, RING)
    disc(p, 23.5, 7.5, 2.6, GREEN)
    return p


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    images = {
        "Bullet133.bmp": bullet(False, True),
        "Bullet134.bmp": bullet(True, True),
        "Bullet136.bmp": bullet(False, False),
        "Bullet137.bmp": bullet(True, False),
        "Chevron143.bmp": chevron(False),
        "Chevron144.bmp": chevron(True),
        "Triangle188.bmp": triangle(True),
        "Triangle189.bmp": triangle(False),
        "Duration182.bmp": clock(),
        "Volume185.bmp": volume(),
        "SpeedUp187.bmp": arrow(True),
        "SpeedDown186.bmp": arrow(False),
        "Background142.bmp": background(),
        "Logo132.bmp": logo(),
        "ReportRows161.bmp": report_rows(),
    }
    for name, pixels in images.items():
        write_bmp(os.path.join(out, name), pixels)


if __name__ == "__main__":
    main()
