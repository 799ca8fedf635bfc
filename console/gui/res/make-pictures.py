#!/usr/bin/env python3
"""Draws the operator interface's pictures: the dialog icons 8002 (question),
8003 (warning), 8004 (fatal error) and 8005 (help) as 32x32 and 16x16
32-bit icons, and the built-in splash picture 8501 as an 8-bit BMP. Run
once; the files are kept beside this script."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# A 5x7 font for the few letters drawn here.
GLYPHS = {
    '?': ["01110", "10001", "00001", "00110", "00100", "00000", "00100"],
    '!': ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    'i': ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    '/': ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'D': ["11100", "10010", "10001", "10001", "10001", "10010", "11100"],
    '-': ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    ' ': ["00000"] * 7,
}


def glyph_on(ch, gx, gy):
    rows = GLYPHS[ch]
    return 0 <= gy < 7 and 0 <= gx < 5 and rows[gy][gx] == '1'


def symbol_icon(shape, colour, ch, ink):
    def draw(x, y, n):
        s = n / 32.0
        cx = cy = n / 2.0
        fx, fy = x + 0.5, y + 0.5
        if shape == 'circle':
            inside = (fx - cx) ** 2 + (fy - cy) ** 2 <= (15 * s) ** 2
        else:  # a triangle, point up
            inside = fy >= 2 * s and fy <= 30 * s and abs(fx - cx) <= (fy - 2 * s) * 0.55
        if not inside:
            return (0, 0, 0, 0)
        scale = 3 * s
        gx = int((fx - (cx - 7.5 * s)) // scale)
        gy = int((fy - (cy - (9.5 if shape == 'circle' else 7.5) * s)) // scale)
        if glyph_on(ch, gx, gy):
            return ink + (255,)
        return colour + (255,)
    return draw


def icon_image(draw, n):
    pixels = bytearray()
    mask = bytearray()
    mask_row = ((n + 31) // 32) * 4
    for y in range(n - 1, -1, -1):  # bottom-up
        bits = bytearray(mask_row)
        for x in range(n):
            r, g, b, a = draw(x, y, n)
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def write_icon(name, draw):
    images = [icon_image(draw, n) for n in (32, 16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(out + b''.join(images))


def write_splash(name, width, height):
    palette = [(16, 24, 64), (230, 230, 240), (250, 70, 40), (110, 30, 20), (230, 200, 60), (60, 80, 150)]
    text = "CORVAN/NT"
    sub = "PDP-11"
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            c = 0
            # the title, 8 pixels a dot
            tx, ty = x - 24, y - 30
            if 0 <= ty < 56 and tx >= 0 and tx // 48 < len(text):
                if glyph_on(text[tx // 48], (tx % 48) // 8, ty // 8):
                    c = 1
            sx, sy = x - 24, y - 100
            if 0 <= sy < 28 and sx >= 0 and sx // 24 < len(sub):
                if glyph_on(sub[sx // 24], (sx % 24) // 4, sy // 4):
                    c = 4
            # a row of lights along the bottom
            if 150 <= y < 162 and 24 <= x < 24 + 16 * 16 and (x - 24) % 16 < 10:
                c = 2 if ((x - 24) // 16) % 3 else 3
            if y < 4 or y >= height - 4 or x < 4 or x >= width - 4:
                c = 5
            pixels.append(c)
        while len(pixels) % 4:
            pixels.append(0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, len(palette), 0)
    bits_offset = 14 + len(info) + len(table)
    header = struct.pack('<2sIHHI', b'BM', bits_offset + len(pixels), 0, 0, bits_offset)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(header + info + table + bytes(pixels))


write_icon('question.ico', symbol_icon('circle', (40, 90, 200), '?', (255, 255, 255)))
write_icon('warning.ico', symbol_icon('triangle', (240, 200, 40), '!', (0, 0, 0)))
write_icon('fatal.ico', symbol_icon('circle', (200, 30, 30), 'X', (255, 255, 255)))
write_icon('help.ico', symbol_icon('circle', (30, 140, 120), 'i', (255, 255, 255)))
write_splash('splash.bmp', 480, 180)
