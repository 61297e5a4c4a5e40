#!/usr/bin/env python3
"""Draws the program's cursors (window, zoom, measurement cross, scout paging) and the
start-up picture into the given folder, for the resource compiler."""
import math
import os
import struct
import sys


def cursor(path, hot, draw):
    """A 32 x 32 monochrome cursor; draw(x, y) -> 'b' black, 'w' white, None clear."""
    w = h = 32
    xor_rows, and_rows = [], []
    for y in range(h - 1, -1, -1):  # bottom-up
        xr, ar = 0, 0
        for x in range(w):
            c = draw(x, y)
            bit = 1 << (31 - x)
            if c is None:
                ar |= bit
            elif c == 'w':
                xr |= bit
        xor_rows.append(struct.pack('>I', xr))
        and_rows.append(struct.pack('>I', ar))
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = header + palette + b''.join(xor_rows) + b''.join(and_rows)
    data = struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', w, h, 0, 0, hot[0], hot[1], len(image), 22) + image
    with open(path, 'wb') as f:
        f.write(data)


def outlined(inside):
    """Black shape with a white one-pixel outline."""
    def draw(x, y):
        if inside(x, y):
            return 'b'
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if inside(x + dx, y + dy):
                    return 'w'
        return None
    return draw


def window_shape(x, y):
    # A square split in a dark and a light half: level and width.
    return 6 <= x <= 25 and 6 <= y <= 25 and (x == 6 or x == 25 or y == 6 or y == 25 or x + y < 31)


def zoom_shape(x, y):
    r = math.hypot(x - 12, y - 12)
    handle = 19 <= x <= 27 and abs((x - y)) <= 1
    return 7 <= r <= 9 or handle or (abs(x - 12) <= 0 and abs(y - 12) <= 4) or (abs(y - 12) <= 0 and abs(x - 12) <= 4)


def cross_shape(x, y):
    return (x == 15 and (y < 12 or y > 18)) or (y == 15 and (x < 12 or x > 18))


def scout_shape(x, y):
    # Two arrows up and down.
    up = 4 <= y <= 12 and abs(x - 15) <= (y - 4) // 2
    down = 19 <= y <= 27 and abs(x - 15) <= (27 - y) // 2
    return up or down or (x == 15 and 12 <= y <= 19)


def startup_picture(path):
    """An 8-bit grey 240 x 280 picture of a round phantom, bottom-up."""
    w, h = 240, 280
    row = (w + 3) & ~3
    pixels = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r = math.hypot(x - w / 2, y - h / 2)
            v = 0 if r > 100 else int(60 + 180 * (1 - r / 100) * (0.8 + 0.2 * math.cos(r / 6)))
            line.append(max(0, min(255, v)))
        pixels += line + bytes(row - w)
    palette = b''.join(bytes([i, i, i, 0]) for i in range(256))
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, len(pixels), 0, 0, 256, 0)
    offset = 14 + len(info) + len(palette)
    head = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(head + info + palette + pixels)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cursor(os.path.join(out, 'cursor_window.cur'), (15, 15), outlined(window_shape))
    cursor(os.path.join(out, 'cursor_zoom.cur'), (12, 12), outlined(zoom_shape))
    cursor(os.path.join(out, 'cursor_cross.cur'), (15, 15), outlined(cross_shape))
    cursor(os.path.join(out, 'cursor_scout.cur'), (15, 15), outlined(scout_shape))
    startup_picture(os.path.join(out, 'startup.bmp'))


if __name__ == '__main__':
    main()
