#!/usr/bin/env python3
"""Draws the keypad faces and the logo wordmark (Python stdlib only).

Run once after changing the artwork; the output is committed:
    python3 rc/make_images.py rc
"""
import math
import os
import struct
import sys

# 5x7 glyphs, '#' marks a pixel.
BIG = {
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "# #  ", "  #  ", "  #  ", "  #  ", "#####"],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#####", "    #", "   # ", "  ## ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    "*": ["     ", "# # #", " ### ", "#####", " ### ", "# # #", "     "],
    "#": [" # # ", " # # ", "#####", " # # ", "#####", " # # ", " # # "],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "a": ["     ", "     ", " ### ", "    #", " ####", "#   #", " ####"],
    "l": [" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "v": ["     ", "     ", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "n": ["     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"],
    "e": ["     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "],
}

# 3x5 glyphs for the telephone letters.
SMALL = {
    "a": [" # ", "# #", "###", "# #", "# #"], "b": ["## ", "# #", "## ", "# #", "## "],
    "c": [" ##", "#  ", "#  ", "#  ", " ##"], "d": ["## ", "# #", "# #", "# #", "## "],
    "e": ["###", "#  ", "## ", "#  ", "###"], "f": ["###", "#  ", "## ", "#  ", "#  "],
    "g": [" ##", "#  ", "# #", "# #", " ##"], "h": ["# #", "# #", "###", "# #", "# #"],
    "i": ["###", " # ", " # ", " # ", "###"], "j": ["  #", "  #", "  #", "# #", " # "],
    "k": ["# #", "## ", "#  ", "## ", "# #"], "l": ["#  ", "#  ", "#  ", "#  ", "###"],
    "m": ["# #", "###", "###", "# #", "# #"], "n": ["## ", "# #", "# #", "# #", "# #"],
    "o": [" # ", "# #", "# #", "# #", " # "], "p": ["## ", "# #", "## ", "#  ", "#  "],
    "q": [" # ", "# #", "# #", " # ", "  #"], "r": ["## ", "# #", "## ", "# #", "# #"],
    "s": [" ##", "#  ", " # ", "  #", "## "], "t": ["###", " # ", " # ", " # ", " # "],
    "u": ["# #", "# #", "# #", "# #", "###"], "v": ["# #", "# #", "# #", "# #", " # "],
    "w": ["# #", "# #", "###", "###", "# #"], "x": ["# #", "# #", " # ", "# #", "# #"],
    "y": ["# #", "# #", " # ", " # ", " # "], "z": ["###", "  #", " # ", "#  ", "###"],
}

KEYS = [("KP1", "1", ""), ("KP2", "2", "abc"), ("KP3", "3", "def"), ("KP4", "4", "ghi"),
        ("KP5", "5", "jkl"), ("KP6", "6", "mno"), ("KP7", "7", "pqrs"), ("KP8", "8", "tuv"),
        ("KP9", "9", "wxyz"), ("KPSTAR", "*", ""), ("KP0", "0", ""), ("KPPOUND", "#", "")]

FACE = (50, 50, 133)
LIGHT = (110, 110, 190)
DARK = (22, 22, 70)
WHITE = (255, 255, 255)


def stamp(img, glyph, x0, y0, scale, colour, bold=False):
    for gy, row in enumerate(glyph):
        for gx, ch in enumerate(row):
            if ch != "#":
                continue
            for dy in range(scale):
                for dx in range(scale + (1 if bold else 0)):
                    x, y = x0 + gx * scale + dx, y0 + gy * scale + dy
                    if 0 <= y < len(img) and 0 <= x < len(img[0]):
                        img[y][x] = colour


def key_face(digit, letters, size=37):
    img = [[FACE] * size for _ in range(size)]
    for i in range(size):  # bevel: light top-left edge, dark bottom-right edge
        for w in range(2):
            img[w][i] = LIGHT
            img[i][w] = LIGHT
            img[size - 1 - w][i] = DARK
            img[i][size - 1 - w] = DARK
    if letters:
        width = len(letters) * 4 - 1
        x = (size - width) // 2
        for ch in letters:
            stamp(img, SMALL[ch], x, 4, 1, WHITE)
            x += 4
        stamp(img, BIG[digit], (size - 11) // 2, 12, 2, WHITE, bold=True)
    else:
        stamp(img, BIG[digit], (size - 16) // 2, 8, 3, WHITE, bold=True)
    return img


def write_bmp(path, img):
    h, w = len(img), len(img[0])
    row_bytes = (w * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(img):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_bytes - len(line))
        pixels += line
    pixels += b"\0\0"  # trailing pad, as common editors write it
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2834, 2834, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def logo(width=299, height=96):
    """Bold italic "Kalvane" in #33339A, edged in #003365, transparent ground."""
    scale = 7
    fill = [[False] * width for _ in range(height)]
    text = "Kalvane"
    advance = 6 * scale
    x0 = (width - (len(text) * advance - scale) - 14) // 2
    y0 = (height - 7 * scale) // 2
    for i, ch in enumerate(text):
        for gy, row in enumerate(BIG[ch]):
            for gx, c in enumerate(row):
                if c != "#":
                    continue
                for dy in range(scale):
                    y = y0 + gy * scale + dy
                    shear = (y0 + 7 * scale - y) // 4  # italic slant
                    for dx in range(scale + 2):  # +2: bold
                        x = x0 + i * advance + gx * scale + dx + shear
                        if 0 <= x < width and 0 <= y < height:
                            fill[y][x] = True
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if fill[y][x]:
                row.append("X")
                continue
            edge = any(0 <= y + dy < height and 0 <= x + dx < width and fill[y + dy][x + dx]
                       for dy in (-2, -1, 0, 1, 2) for dx in (-2, -1, 0, 1, 2))
            # The toolkit masks only the last transparent key, so the ground
            # uses that one; the first stays declared for editors that offer it.
            row.append("o" if edge else ".")
        rows.append("".join(row))
    out = ["/* XPM */", "static const char *logo_xpm[] = {",
           '"%d %d 4 1",' % (width, height),
           '"  c None",', '". c None",', '"o c #003365",', '"X c #33339A",']
    out += ['"%s",' % r for r in rows[:-1]] + ['"%s"' % rows[-1], "};", ""]
    return "\n".join(out)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(root, "bitmaps"), exist_ok=True)
    for name, digit, letters in KEYS:
        write_bmp(os.path.join(root, "bitmaps", name + ".bmp"), key_face(digit, letters))
    with open(os.path.join(root, "logo.xpm"), "w") as f:
        f.write(logo())


if __name__ == "__main__":
    main()
