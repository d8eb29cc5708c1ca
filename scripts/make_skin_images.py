#!/usr/bin/env python3
"""Draws the main window's background images into the skin: the default background
(skin/common/background.png) and the preset backgrounds the skin pop-up offers (skin/skins/).

Standard library only (zlib + struct), so the images can be made again anywhere:
    python3 scripts/make_skin_images.py [skin folder]

Every image is dark enough to sit behind the window's dark panels with light text on top. The
gradients are shallow enough not to band without dithering, which would triple the files.
"""
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 1000, 640


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b) floats in 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows += bytes(max(0, min(255, int(c + 0.5))) for c in pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)
    return len(png)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def glow(x, y, cx, cy, radius):
    """1 at (cx, cy), falling smoothly to 0 at `radius` (in pixels)."""
    d = math.hypot(x - cx, y - cy) / radius
    return 0.0 if d >= 1 else (1 - d * d) ** 2


def add(base, colour, amount):
    return tuple(base[i] + colour[i] * amount for i in range(3))


def diagonal(x, y):
    return (x / WIDTH + y / HEIGHT) / 2


# The layout's own look: a diagonal from slate to near black.
def default_background(x, y):
    return mix((0x18, 0x1B, 0x22), (0x0B, 0x0C, 0x10), diagonal(x, y))


# A low red glow from the lower right, the accent colour of the frame.
def ember(x, y):
    base = mix((0x16, 0x15, 0x19), (0x0C, 0x0B, 0x0E), diagonal(x, y))
    base = add(base, (0x52, 0x0E, 0x18), glow(x, y, WIDTH * 1.02, HEIGHT * 1.05, 760))
    return add(base, (0x20, 0x0A, 0x06), glow(x, y, WIDTH * 0.15, -60, 420))


# Deep blue, lighter at the top left, with faint diagonal pin stripes.
def midnight(x, y):
    base = mix((0x10, 0x18, 0x2C), (0x07, 0x09, 0x12), diagonal(x, y))
    base = add(base, (0x10, 0x22, 0x44), glow(x, y, WIDTH * 0.2, HEIGHT * 0.1, 700))
    stripe = 1.0 if (x + y) % 22 == 0 else 0.0
    return add(base, (0x06, 0x08, 0x0E), stripe)


# A carbon-fibre weave: 8-pixel tiles whose shading runs across or along the weave.
def carbon(x, y):
    tile_x, tile_y = x // 8, y // 8
    u, v = (x % 8) / 7.0, (y % 8) / 7.0
    across = (tile_x + tile_y) % 2 == 0
    t = math.sin(math.pi * (u if across else v))
    level = 0x10 + 0x0B * t
    shade = 1.0 - 0.35 * diagonal(x, y)
    return (level * shade, (level + 1) * shade, (level + 3) * shade)


# A fine grid under a cyan glow, like a lit drawing board.
def grid(x, y):
    base = mix((0x0F, 0x14, 0x19), (0x08, 0x0A, 0x0D), diagonal(x, y))
    light = glow(x, y, WIDTH * 0.62, HEIGHT * 0.45, 620)
    base = add(base, (0x06, 0x22, 0x28), light)
    line = 1.0 if x % 40 == 0 or y % 40 == 0 else 0.0
    minor = 1.0 if x % 8 == 0 or y % 8 == 0 else 0.0
    return add(base, (0x08, 0x16, 0x1A), line * (0.45 + light) + minor * 0.12 * light)


# Soft teal and violet bands, as a night sky.
def aurora(x, y):
    base = mix((0x0D, 0x10, 0x17), (0x08, 0x08, 0x0E), diagonal(x, y))
    fx = x / WIDTH
    centre1 = HEIGHT * (0.34 + 0.10 * math.sin(fx * 5.2 + 0.6))
    centre2 = HEIGHT * (0.58 + 0.08 * math.sin(fx * 3.7 + 2.1))
    band1 = math.exp(-(((y - centre1) / 70.0) ** 2)) * (0.6 + 0.4 * math.sin(fx * 9.0))
    band2 = math.exp(-(((y - centre2) / 90.0) ** 2)) * (0.5 + 0.5 * math.cos(fx * 6.0))
    base = add(base, (0x04, 0x2A, 0x26), band1)
    return add(base, (0x1E, 0x0C, 0x34), band2)


# Honeycomb outlines, brighter towards the upper right.
def honeycomb(x, y):
    base = mix((0x13, 0x14, 0x19), (0x09, 0x0A, 0x0D), diagonal(x, y))
    size = 26.0
    # Axial hex coordinates of the pixel, rounded to the nearest cell centre.
    q = (math.sqrt(3) / 3 * x - y / 3.0) / size
    r = (2.0 / 3 * y) / size
    cx, cz = q, r
    cy = -cx - cz
    rx, ry, rz = round(cx), round(cy), round(cz)
    dx, dy, dz = abs(rx - cx), abs(ry - cy), abs(rz - cz)
    if dx > dy and dx > dz:
        rx = -ry - rz
    elif dy > dz:
        ry = -rx - rz
    else:
        rz = -rx - ry
    centre_x = size * math.sqrt(3) * (rx + rz / 2.0)
    centre_y = size * 1.5 * rz
    # Distance to the cell's edge, from the hexagon's three axes.
    px, py = abs(x - centre_x), abs(y - centre_y)
    edge = max(px, px / 2 + py * math.sqrt(3) / 2) / (size * math.sqrt(3) / 2)
    outline = max(0.0, 1.0 - abs(1.0 - edge) * 14)
    light = glow(x, y, WIDTH * 0.95, HEIGHT * 0.05, 900)
    base = add(base, (0x12, 0x0A, 0x0C), light)
    return add(base, (0x14, 0x10, 0x14), outline * (0.35 + 0.9 * light))


IMAGES = [
    ("common/background.png", default_background),
    ("skins/ember.png", ember),
    ("skins/midnight.png", midnight),
    ("skins/carbon.png", carbon),
    ("skins/grid.png", grid),
    ("skins/aurora.png", aurora),
    ("skins/honeycomb.png", honeycomb),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    skin = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "skin")
    for name, pixel in IMAGES:
        path = os.path.join(skin, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        size = write_png(path, WIDTH, HEIGHT, pixel)
        print(f"{name}: {size // 1024} KB")


if __name__ == "__main__":
    main()
