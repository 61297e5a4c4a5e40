#!/usr/bin/env python3
"""Writes the menu-bar bitmaps of the program's resources into one folder.

Usage: make_menu_bitmaps.py OUTPUT_FOLDER

Each picture is a 16-colour BMP, 16 pixels high: the padlock of the lock item
(open, closed, closed with the scouting mark) and three small word labels for the
scout item and the frame-selection mode item.
"""
import os
import struct
import sys

HEIGHT = 16

# Palette indexes.
MENU, BLACK, RED, GREEN, YELLOW, WHITE, GREY, BLUE = range(8)
PALETTE = [
    (192, 192, 192),  # menu grey
    (0, 0, 0),
    (176, 0, 0),
    (0, 128, 0),
    (255, 220, 0),
    (255, 255, 255),
    (96, 96, 96),
    (0, 0, 160),
]

# 5 x 7 capitals, one string per row, "#" set.
GLYPHS = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "C": [" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    " ": ["   ", "   ", "   ", "   ", "   ", "   ", "   "],
}


def blank(width, colour=MENU):
    return [[colour] * width for _ in range(HEIGHT)]


def fill(pixels, left, top, right, bottom, colour):
    for y in range(top, bottom):
        for x in range(left, right):
            pixels[y][x] = colour


def padlock(body, open_shackle, mark):
    """A 16 x 16 padlock; the shackle lifted to one side when open."""
    pixels = blank(16)
    lift = 3 if open_shackle else 0
    # Shackle: an arch of two posts and a bar, 2 pixels thick.
    top = 1 - (1 if open_shackle else 0)
    fill(pixels, 4, top + 1, 6, 8 - lift, GREY)
    fill(pixels, 10, top + 1, 12, 8, GREY)
    fill(pixels, 5, top, 11, top + 2, GREY)
    if open_shackle:
        # The left post stands clear of the body.
        fill(pixels, 4, 5, 6, 8, MENU)
    # Body with a black outline and a keyhole.
    fill(pixels, 2, 7, 14, 15, BLACK)
    fill(pixels, 3, 8, 13, 14, body)
    fill(pixels, 7, 9, 9, 12, BLACK)
    if mark:
        fill(pixels, 6, 9, 10, 13, YELLOW)
        fill(pixels, 7, 10, 9, 12, BLACK)
    return pixels


def label(text, ink, paper):
    """Capitals on a framed field, 16 pixels high."""
    width = 4 + sum(len(GLYPHS[c][0]) + 1 for c in text) - 1 + 4
    pixels = blank(width)
    fill(pixels, 0, 1, width, HEIGHT - 1, BLACK)
    fill(pixels, 1, 2, width - 1, HEIGHT - 2, paper)
    x = 4
    for c in text:
        glyph = GLYPHS[c]
        for row, bits in enumerate(glyph):
            for col, bit in enumerate(bits):
                if bit == "#":
                    pixels[4 + row][x + col] = ink
        x += len(glyph[0]) + 1
    return pixels


def write_bmp(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    row_bytes = ((width + 1) // 2 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray(row_bytes)
        for x in range(width):
            value = pixels[y][x] & 15
            if x % 2 == 0:
                row[x // 2] |= value << 4
            else:
                row[x // 2] |= value
        rows.append(bytes(row))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    palette += b"\0" * (64 - len(palette))
    image = b"".join(rows)
    offset = 14 + 40 + 64
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(image), 2835, 2835, 16, 0)
    data = header + info + palette + image
    with open(path, "wb") as out:
        out.write(data)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_menu_bitmaps.py OUTPUT_FOLDER\n")
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    pictures = {
        "bitmap_unlocked.bmp": padlock(GREEN, True, False),
        "bitmap_locked.bmp": padlock(RED, False, False),
        "bitmap_locked1.bmp": padlock(RED, False, True),
        "bitmap_scout.bmp": label("SCOUT", WHITE, BLUE),
        "bitmap_cancel_scout.bmp": label("CANCEL SCOUT", WHITE, RED),
        "bitmap_frame_selection.bmp": label("FRAME SELECT", BLACK, YELLOW),
    }
    for name, pixels in pictures.items():
        write_bmp(os.path.join(folder, name), pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
