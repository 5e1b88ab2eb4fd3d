#!/usr/bin/env python3
"""Draws the program's artwork from the text pictures below and writes it as Windows files.

    make_art.py <out dir>   ->  lnt.ico   (16 x 16, 256 colours: the program and tray icon)
                                about.bmp (159 x 33, 24 bits: the about box's banner)

Everything is plain bytes, so the build needs nothing but Python.
"""
import struct
import sys
from pathlib import Path

# The icon: a lantern with a warm flame. One character per pixel, '.' is transparent.
ICON = [
    "......KKKK......",
    ".....K....K.....",
    "......KKKK......",
    "....KKKKKKKK....",
    "....KyyyyyyK....",
    "....KyyOOyyK....",
    "....KyOYYOyK....",
    "....KyOYWYOK....",
    "....KyOYWYOK....",
    "....KyyOYOyK....",
    "....KyyyOyyK....",
    "....KyyyyyyK....",
    "....KKKKKKKK....",
    ".....KbbbbK.....",
    "....KKKKKKKK....",
    "................",
]
ICON_COLOURS = {  # character -> (red, green, blue)
    "K": (40, 40, 48),     # iron frame
    "b": (96, 72, 40),     # wooden base
    "y": (255, 214, 90),   # glass lit from inside
    "O": (255, 140, 0),    # outer flame
    "Y": (255, 236, 64),   # inner flame
    "W": (255, 255, 224),  # flame core
}

# Letters of the banner, 5 x 7 each.
FONT = {
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "I": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
}
BANNER_W, BANNER_H = 159, 33


def icon_file():
    assert len(ICON) == 16 and all(len(r) == 16 for r in ICON)
    keys = sorted(ICON_COLOURS)
    palette = [(0, 0, 0)] + [ICON_COLOURS[k] for k in keys]
    index = {k: i + 1 for i, k in enumerate(keys)}
    palette += [(0, 0, 0)] * (256 - len(palette))
    xor = bytearray()
    mask = bytearray()
    for row in reversed(ICON):  # bottom-up rows
        xor += bytes(index.get(c, 0) for c in row)
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c == "." else 0)
        mask += struct.pack(">H", bits) + b"\0\0"  # 16 bits, row padded to 4 bytes
    header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 8, 0, len(xor) + len(mask), 0, 0, 256, 0)
    pal = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in palette)
    image = header + pal + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 8, len(image), 22)
    return directory + image


def banner_file():
    # Night blue fading to black, a small lantern at the left and the name in warm letters.
    px = [[(0, 0, 0)] * BANNER_W for _ in range(BANNER_H)]
    for y in range(BANNER_H):
        for x in range(BANNER_W):
            t = x / (BANNER_W - 1)
            px[y][x] = (int(16 + 24 * (1 - t)), int(24 + 40 * (1 - t)), int(56 + 80 * (1 - t)))
    for y, row in enumerate(ICON):
        for x, c in enumerate(row):
            if c != ".":
                px[y + 8][x + 8] = ICON_COLOURS[c]
    x0, y0, sx, sy = 32, 6, 2, 3  # letters drawn 2 wide and 3 high per font pixel
    for ch in "LANTERNIS":
        for gy, line in enumerate(FONT[ch]):
            for gx, c in enumerate(line):
                if c == "X":
                    for dy in range(sy):
                        for dx in range(sx):
                            px[y0 + gy * sy + dy][x0 + gx * sx + dx] = (255, 255 - 12 * gy, 96)
        x0 += 5 * sx + 3
    stride = (BANNER_W * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(px):
        line = b"".join(struct.pack("BBB", b, g, r) for (r, g, b) in row)
        data += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, BANNER_W, BANNER_H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return head + info + bytes(data)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "lnt.ico").write_bytes(icon_file())
    (out / "about.bmp").write_bytes(banner_file())


if __name__ == "__main__":
    main()
