#!/usr/bin/python3
"""Paints lumora.svg's shapes into a 256 x 256 PNG (four samples a pixel each way), so the
icon theme has a bitmap without an SVG renderer at build time.

usage: packaging/draw-icon.py OUT.png
"""
import struct
import sys
import zlib

import numpy as np

SIZE, SS = 256, 4
N = SIZE * SS
y, x = (np.mgrid[0:N, 0:N] + 0.5) / SS


def rounded_rect(x0, y0, x1, y1, r):
    cx = np.clip(x, x0 + r, x1 - r)
    cy = np.clip(y, y0 + r, y1 - r)
    return ((x - cx) ** 2 + (y - cy) ** 2 <= r * r) & (x >= x0) & (x <= x1) & (y >= y0) & (y <= y1)


def ellipse(cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def ring(cx, cy, r, width):
    d = np.hypot(x - cx, y - cy)
    return np.abs(d - r) <= width / 2


def line(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    t = np.clip(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0, 1)
    return np.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2


def colour(hex_text):
    return np.array([int(hex_text[i:i + 2], 16) for i in (1, 3, 5)], dtype=np.float64)


SHAPES = [
    (rounded_rect(16, 16, 240, 240, 40), "#1d4e6b"),
    (ring(128, 128, 84, 18), "#ffffff"),
    (ellipse(128, 132, 46, 54), "#9fb4c2"),
    (ellipse(128, 128, 30, 38), "#e8eef2"),
    (line(96, 176, 176, 92, 8), "#f5a623"),
]

rgb = np.zeros((N, N, 3))
alpha = np.zeros((N, N))
for mask, hex_text in SHAPES:
    rgb[mask] = colour(hex_text)
    alpha[mask] = 1.0
# Average the samples with premultiplied alpha, then undo it.
pre = (rgb * alpha[..., None]).reshape(SIZE, SS, SIZE, SS, 3).mean(axis=(1, 3))
a = alpha.reshape(SIZE, SS, SIZE, SS).mean(axis=(1, 3))
out = np.zeros((SIZE, SIZE, 4), dtype=np.uint8)
nonzero = a > 0
out[..., :3][nonzero] = np.round(pre[nonzero] / a[nonzero, None]).astype(np.uint8)
out[..., 3] = np.round(a * 255).astype(np.uint8)

rows = b"".join(b"\0" + out[r].tobytes() for r in range(SIZE))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
    f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
    f.write(chunk(b"IEND", b""))
