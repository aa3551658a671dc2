#!/usr/bin/env python3
"""Draws the connection manager's 16 x 16 icons and writes them as ICO files
(one 32-bit image with its AND mask each).

  Attention141.ico        attention mark of the status bar's state pane
  OtherConnections154.ico another connection is up
  Signal163..168.ico      signal of 0 to 5 bars
  NewSms169.ico, NewSms170.ico          new SMS (tray and status bar)
  SmsFull171.ico, SmsFull172.ico        the SIM's SMS store is full
  Tray148.ico, Tray152.ico              the program's tray icon

Usage: make_icons.py [output folder]   (default: this script's folder)
"""
import os
import struct
import sys

NONE = None
BLACK = (0x20, 0x20, 0x20)
WHITE = (0xFF, 0xFF, 0xFF)
YELLOW = (0xF5, 0xC2, 0x11)
RED = (0xD0, 0x21, 0x21)
GREEN = (0x2E, 0xA0, 0x43)
GREY = (0xB8, 0xB8, 0xB8)
DARK_GREY = (0x70, 0x70, 0x70)
BLUE = (0x1F, 0x4E, 0x8C)
LIGHT_BLUE = (0x4C, 0x8E, 0xD8)


def canvas():
    return [[NONE for _ in range(16)] for _ in range(16)]


def box(p, left, top, right, bottom, color):
    for y in range(top, bottom):
        for x in range(left, right):
            p[y][x] = color


def frame(p, left, top, right, bottom, color):
    for x in range(left, right):
        p[top][x] = color
        p[bottom - 1][x] = color
    for y in range(top, bottom):
        p[y][left] = color
        p[y][right - 1] = color


def write_ico(path, p):
    size = 16
    xor = bytearray()
    for row in reversed(p):
        for c in row:
            if c is None:
                xor += bytes((0, 0, 0, 0))
            else:
                r, g, b = c
                xor += bytes((b, g, r, 0xFF))
    mask = bytearray()
    for row in reversed(p):
        bits = 0
        for x, c in enumerate(row):
            if c is None:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22)
    with open(path, "wb") as f:
        f.write(directory + image)


def attention():
    p = canvas()
    for y in range(1, 15):
        half = (y - 1) // 2
        for x in range(7 - half, 9 + half):
            if 0 <= x < 16:
                p[y][x] = YELLOW
    box(p, 7, 5, 9, 10, BLACK)
    box(p, 7, 11, 9, 13, BLACK)
    return p


def other_connections():
    p = canvas()
    frame(p, 0, 2, 7, 8, DARK_GREY)
    box(p, 1, 3, 6, 7, LIGHT_BLUE)
    frame(p, 9, 8, 16, 14, DARK_GREY)
    box(p, 10, 9, 15, 13, LIGHT_BLUE)
    box(p, 3, 8, 4, 11, DARK_GREY)
    box(p, 3, 10, 9, 11, DARK_GREY)
    for i in range(5):
        p[1 + i][10 + i] = RED
        p[5 - i][10 + i] = RED
    return p


def signal(bars):
    p = canvas()
    for i in range(5):
        left = 1 + 3 * i
        top = 13 - 3 * i - 2
        if i < bars:
            box(p, left, top, left + 2, 15, GREEN)
        else:
            frame(p, left, top, left + 2, 15, GREY)
    return p


def envelope(mark):
    p = canvas()
    box(p, 1, 4, 15, 13, WHITE)
    frame(p, 1, 4, 15, 13, DARK_GREY)
    for i in range(6):
        p[5 + i // 2][2 + i] = DARK_GREY
        p[5 + i // 2][13 - i] = DARK_GREY
    if mark == "new":
        box(p, 11, 0, 15, 4, YELLOW)
        frame(p, 11, 0, 15, 4, (0xC0, 0x90, 0x00))
    else:
        box(p, 10, 9, 16, 15, RED)
        box(p, 12, 10, 14, 13, WHITE)
        p[14][12] = WHITE
        p[14][13] = WHITE
    return p


def tray():
    p = canvas()
    box(p, 0, 0, 16, 16, BLUE)
    box(p, 0, 11, 16, 16, LIGHT_BLUE)
    for x in range(2, 14):
        y = int(4 + abs(x - 7.5) * 0.6)
        p[y][x] = WHITE
        p[y + 1][x] = WHITE
    for x in range(3, 13):
        p[12][x] = WHITE
    return p


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    icons = {"Attention141.ico": attention(), "OtherConnections154.ico": other_connections()}
    for bars in range(6):
        icons["Signal%d.ico" % (163 + bars)] = signal(bars)
    icons["NewSms169.ico"] = envelope("new")
    icons["NewSms170.ico"] = envelope("new")
    icons["SmsFull171.ico"] = envelope("full")
    icons["SmsFull172.ico"] = envelope("full")
    icons["Tray148.ico"] = tray()
    icons["Tray152.ico"] = tray()
    for name, pixels in icons.items():
        write_ico(os.path.join(out, name), pixels)


if __name__ == "__main__":
    main()
