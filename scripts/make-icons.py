#!/usr/bin/env python3
"""Draws the main program's two icons (frame 8000, console window 8001) as
32x32 and 16x16 32-bit icons. Run once; the .ico files are kept in
corvan/res/."""
import os
import struct
import sys


def frame_pixel(x, y, n):
    # A front panel: a dark blue plate with a row of lights and a switch row.
    s = n / 32.0
    if x < 1 * s or y < 1 * s or x >= n - 1 * s or y >= n - 1 * s:
        return (40, 40, 60, 255)
    light_row = 9 * s <= y < 13 * s
    switch_row = 19 * s <= y < 25 * s
    column = int(x / (4 * s))
    inside_column = (x - column * 4 * s) >= 1 * s
    if light_row and inside_column and 1 <= column <= 6:
        return (250, 70, 40, 255) if column % 2 else (120, 30, 20, 255)
    if switch_row and inside_column and 1 <= column <= 6:
        return (230, 200, 60, 255) if column < 4 else (200, 120, 180, 255)
    return (30, 50, 120, 255)


def console_pixel(x, y, n):
    # A terminal screen: a grey bezel, a black screen, green text lines.
    s = n / 32.0
    if x < 2 * s or y < 3 * s or x >= n - 2 * s or y >= n - 5 * s:
        return (170, 170, 170, 255) if y < n - 2 * s else (0, 0, 0, 0)
    if x < 4 * s or y < 5 * s or x >= n - 4 * s or y >= n - 7 * s:
        return (10, 10, 10, 255)
    row = int((y - 5 * s) / (3 * s))
    in_line = (y - 5 * s) - row * 3 * s < 1.5 * s
    length = [20, 14, 17, 8, 11][row % 5] * s
    if in_line and x - 5 * s < length and x >= 5 * s:
        return (60, 230, 90, 255)
    return (10, 10, 10, 255)


def image(draw, n):
    pixels = bytearray()
    mask = bytearray()
    row_bytes = ((n + 31) // 32) * 4
    for y in range(n - 1, -1, -1):  # bottom-up
        bits = 0
        row = bytearray(row_bytes)
        for x in range(n):
            r, g, b, a = draw(x, y, n)
            pixels += bytes((b, g, r, a))
            if a == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def icon(draw):
    images = [(n, image(draw, n)) for n in (32, 16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in images:
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'core', 'main', 'res')
    for name, draw in (('frame.ico', frame_pixel), ('console.ico', console_pixel)):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(icon(draw))


if __name__ == '__main__':
    main()
