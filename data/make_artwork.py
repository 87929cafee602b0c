#!/usr/bin/env python3
"""Draws the app's logo and icon set: a rounded square in an indigo-to-teal gradient with a
white ring and a tail stroke. Standard library only; run it again after changing the drawing.

Writes web/public/logo.png (256 x 256, 16-bit RGBA) and data/icons/<n>x<n>.png
(8-bit RGBA) for n in 16, 24, 32, 48, 64, 256.
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOP_LEFT = (0x4F, 0x46, 0xE5)  # indigo
BOTTOM_RIGHT = (0x0E, 0xA5, 0xA0)  # teal


def coverage(x, y):
    """Returns (background alpha, white alpha) at a point of the unit square."""
    # Rounded square: corner radius 0.22.
    r = 0.22
    dx = max(r - x, 0.0, x - (1 - r))
    dy = max(r - y, 0.0, y - (1 - r))
    inside = dx * dx + dy * dy <= r * r
    if not inside:
        return 0.0, 0.0
    cx, cy = 0.5, 0.47
    d = math.hypot(x - cx, y - cy)
    ring = 0.19 <= d <= 0.29
    # The tail: a thick stroke from the ring towards the lower right corner.
    tx, ty = x - 0.62, y - 0.62
    along = (tx + ty) / math.sqrt(2)
    across = abs(tx - ty) / math.sqrt(2)
    tail = 0.0 <= along <= 0.2 and across <= 0.05
    dot = math.hypot(x - cx, y - cy) <= 0.07
    return 1.0, 1.0 if (ring or tail or dot) else 0.0


def render(size, samples):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            bg = white = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    b, w = coverage(x, y)
                    bg += b
                    white += w
            n = samples * samples
            bg, white = bg / n, white / n
            t = ((px + 0.5) / size + (py + 0.5) / size) / 2
            base = [TOP_LEFT[i] + (BOTTOM_RIGHT[i] - TOP_LEFT[i]) * t for i in range(3)]
            # White over the gradient, both inside the square's coverage.
            mix = white / bg if bg else 0.0
            rgb = [c + (255 - c) * mix for c in base]
            row.append((rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, bg))
        pixels.append(row)
    return pixels


def write_png(path, pixels, depth):
    size = len(pixels)
    top = (1 << depth) - 1
    fmt = ">4H" if depth == 16 else "4B"
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += struct.pack(fmt, *(round(v * top) for v in (r, g, b, a)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, depth, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def main():
    write_png(os.path.join(ROOT, "web", "public", "logo.png"), render(256, 4), 16)
    for n in (16, 24, 32, 48, 64, 256):
        write_png(os.path.join(ROOT, "data", "icons", f"{n}x{n}.png"), render(n, 8 if n < 64 else 4), 8)


if __name__ == "__main__":
    main()
