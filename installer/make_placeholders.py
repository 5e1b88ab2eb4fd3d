#!/usr/bin/env python3
"""Writes the two placeholder pictures the filter shows until the camera's first picture:
LNTrs.dll (320x240) and LNTrm.dll (640x480), 24-bit bottom-up BMP files despite their names.

usage: make_placeholders.py OUTDIR

The card is drawn here from rectangles and a 5x7 letter table, so the build needs nothing but
Python, and the files are the same on every machine (the tests compare samples with them)."""
import struct
import sys
from pathlib import Path

# 5x7 capitals, one string of five columns' bits per row ('#' = ink).
GLYPHS = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    ".": ["     ", "     ", "     ", "     ", "     ", "     ", "  #  "],
    " ": ["     "] * 7,
}

BACKGROUND = (38, 42, 50)
INK = (235, 235, 235)
DIM = (150, 156, 168)
ACCENT = (214, 80, 64)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[BACKGROUND] * w for _ in range(h)]  # top row first

    def rect(self, x, y, w, h, colour):
        for yy in range(max(0, y), min(self.h, y + h)):
            row = self.px[yy]
            for xx in range(max(0, x), min(self.w, x + w)):
                row[xx] = colour

    def text(self, centre_x, y, s, scale, colour):
        width = (len(s) * 6 - 1) * scale
        x0 = centre_x - width // 2
        for i, ch in enumerate(s):
            for gy, line in enumerate(GLYPHS[ch]):
                for gx, bit in enumerate(line):
                    if bit == "#":
                        self.rect(x0 + (i * 6 + gx) * scale, y + gy * scale, scale, scale, colour)

    def bmp(self):
        stride = (self.w * 3 + 3) & ~3
        image = bytearray()
        for row in reversed(self.px):  # bottom-up
            line = bytearray()
            for r, g, b in row:
                line += bytes((b, g, r))
            line += b"\0" * (stride - len(line))
            image += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(image), 0, 0, 0, 0)
        return header + info + bytes(image)


def card(w, h):
    u = w // 320  # 1 at 320x240, 2 at 640x480
    c = Canvas(w, h)
    cx = w // 2
    # A camera: body, lens, viewfinder bump, crossed out.
    bx, by, bw, bh = cx - 40 * u, 46 * u, 80 * u, 52 * u
    c.rect(cx - 14 * u, by - 10 * u, 28 * u, 10 * u, DIM)
    c.rect(bx, by, bw, bh, DIM)
    c.rect(cx - 17 * u, by + 9 * u, 34 * u, 34 * u, BACKGROUND)
    c.rect(cx - 11 * u, by + 15 * u, 22 * u, 22 * u, DIM)
    for i in range(-6 * u, 112 * u):
        c.rect(bx - 8 * u + i, by - 14 * u + (i * 80) // 112, 4 * u, 4 * u, ACCENT)
    c.text(cx, 126 * u, "NO CAMERA SIGNAL", 2 * u, INK)
    c.text(cx, 156 * u, "WAITING FOR THE CAMERA", u, DIM)
    c.text(cx, 206 * u, "LANTERNIS", u, DIM)
    return c.bmp()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, (w, h) in (("LNTrs.dll", (320, 240)), ("LNTrm.dll", (640, 480))):
        data = card(w, h)
        tmp = out / (name + ".tmp")
        tmp.write_bytes(data)
        tmp.replace(out / name)


if __name__ == "__main__":
    main()
