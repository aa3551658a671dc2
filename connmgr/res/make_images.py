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
Toolbar strips of the SMS windows (32 x 32 pictures side by side, white is
transparent): 175 New, Reply, Forward, Delete; 176 Inbox, Sent, Unsent;
177 Send, Save; and their greyed forms for disabled buttons, 179, 180, 181.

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


PAPER = (0xFA, 0xFA, 0xF4)
INK = (0x3C, 0x46, 0x5A)
ENVELOPE = (0xF2, 0xE6, 0xB8)
ORANGE = (0xE0, 0x8A, 0x1E)
RED = (0xC8, 0x32, 0x32)
TRAY = (0x5A, 0x8C, 0xC8)


def fill(p, x0, y0, x1, y1, color):
    for y in range(max(y0, 0), min(y1, len(p))):
        for x in range(max(x0, 0), min(x1, len(p[0]))):
            p[y][x] = color


def frame(p, x0, y0, x1, y1, color):
    fill(p, x0, y0, x1, y0 + 1, color)
    fill(p, x0, y1 - 1, x1, y1, color)
    fill(p, x0, y0, x0 + 1, y1, color)
    fill(p, x1 - 1, y0, x1, y1, color)


def line(p, x0, y0, x1, y1, color, width=1):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        fill(p, x - width // 2, y - width // 2, x - width // 2 + width, y - width // 2 + width, color)


def polygon(p, points, color):
    # Even-odd fill at pixel centres.
    for y in range(len(p)):
        for x in range(len(p[0])):
            cx, cy, inside = x + 0.5, y + 0.5, False
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay > cy) != (by > cy) and cx < ax + (cy - ay) * (bx - ax) / (by - ay):
                    inside = not inside
            if inside:
                p[y][x] = color


def envelope(p, top=9, bottom=25):
    fill(p, 3, top, 29, bottom, ENVELOPE)
    frame(p, 3, top, 29, bottom, INK)
    line(p, 3, top, 16, top + 8, INK)
    line(p, 28, top, 16, top + 8, INK)


def pointer(p, x0, x1, y, color):
    # A thick arrow from x0 to x1 along row y, its head at x1.
    step = 1 if x1 > x0 else -1
    fill(p, min(x0, x1 - 5 * step), y - 2, max(x0, x1 - 5 * step) + 1, y + 2, color)
    polygon(p, [(x1 - 7 * step, y - 7), (x1 + step, y), (x1 - 7 * step, y + 7)], color)


def sheet():
    p = canvas(32, 32)
    polygon(p, [(7, 3), (20, 3), (26, 9), (26, 29), (7, 29)], PAPER)
    line(p, 7, 3, 20, 3, INK)
    line(p, 20, 3, 26, 9, INK)
    line(p, 26, 9, 26, 29, INK)
    line(p, 7, 29, 26, 29, INK)
    line(p, 7, 3, 7, 29, INK)
    line(p, 20, 3, 20, 9, INK)
    line(p, 20, 9, 26, 9, INK)
    for y in (14, 18, 22):
        line(p, 10, y, 22, y, GREY)
    # A spark in the corner: something new.
    for dx, dy in ((0, -4), (0, 4), (-4, 0), (4, 0)):
        line(p, 24, 24, 24 + dx, 24 + dy, ORANGE, 2)
    return p


def reply():
    p = canvas(32, 32)
    envelope(p, 12, 28)
    pointer(p, 24, 4, 7, GREEN)
    return p


def forward():
    p = canvas(32, 32)
    envelope(p, 12, 28)
    pointer(p, 8, 28, 7, GREEN)
    return p


def cross():
    p = canvas(32, 32)
    line(p, 7, 7, 25, 25, RED, 4)
    line(p, 25, 7, 7, 25, RED, 4)
    return p


def tray(direction):
    p = canvas(32, 32)
    fill(p, 3, 20, 29, 29, TRAY)
    frame(p, 3, 20, 29, 29, INK)
    fill(p, 10, 20, 22, 24, WHITE)
    frame(p, 10, 19, 22, 24, INK)
    if direction == "in":
        fill(p, 14, 2, 18, 11, GREEN)
        polygon(p, [(9, 10), (23, 10), (16, 18)], GREEN)
    else:
        fill(p, 14, 9, 18, 18, TRAY)
        polygon(p, [(9, 10), (23, 10), (16, 2)], TRAY)
    return p


def unsent():
    p = canvas(32, 32)
    envelope(p, 6, 22)
    # A pencil across the corner: a message still being written.
    polygon(p, [(18, 28), (28, 18), (31, 21), (21, 31)], ORANGE)
    polygon(p, [(18, 28), (21, 31), (16, 31)], INK)
    return p


def send():
    p = canvas(32, 32)
    polygon(p, [(2, 15), (30, 4), (22, 28), (16, 19)], PAPER)
    for a, b in (((2, 15), (30, 4)), ((30, 4), (22, 28)), ((22, 28), (16, 19)), ((16, 19), (2, 15)),
                 ((16, 19), (30, 4))):
        line(p, a[0], a[1], b[0], b[1], INK)
    polygon(p, [(16, 19), (14, 27), (19, 23)], TRAY)
    return p


def disk():
    p = canvas(32, 32)
    fill(p, 4, 4, 28, 28, TRAY)
    frame(p, 4, 4, 28, 28, INK)
    fill(p, 9, 4, 23, 12, PAPER)
    frame(p, 9, 4, 23, 12, INK)
    fill(p, 18, 5, 21, 11, INK)
    fill(p, 8, 17, 24, 28, PAPER)
    frame(p, 8, 17, 24, 28, INK)
    for y in (21, 24):
        line(p, 11, y, 21, y, GREY)
    return p


def strip(pictures):
    return [sum((picture[y] for picture in pictures), []) for y in range(32)]


def greyed(pixels):
    # Disabled: each colour a light grey of its brightness, white kept white
    # (it is the transparent colour).
    out = []
    for row in pixels:
        line_ = []
        for r, g, b in row:
            if (r, g, b) == WHITE:
                line_.append(WHITE)
            else:
                v = int(0.3 * r + 0.59 * g + 0.11 * b)
                v = min(0xE8, 0x80 + v // 2)
                line_.append((v, v, v))
        out.append(line_)
    return out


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
    commands = strip([sheet(), reply(), forward(), cross()])
    folders = strip([tray("in"), tray("out"), unsent()])
    message = strip([send(), disk()])
    images.update({
        "SmsCommands175.bmp": commands,
        "SmsFolders176.bmp": folders,
        "SmsSendSave177.bmp": message,
        "SmsCommandsDisabled179.bmp": greyed(commands),
        "SmsFoldersDisabled180.bmp": greyed(folders),
        "SmsSendSaveDisabled181.bmp": greyed(message),
    })
    for name, pixels in images.items():
        write_bmp(os.path.join(out, name), pixels)


if __name__ == "__main__":
    main()
