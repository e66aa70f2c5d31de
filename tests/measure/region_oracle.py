#!/usr/bin/python3
"""Region statistics of rectangles and ellipses computed with pydicom and NumPy, as the
measuring tools count pixels, for comparison with `lumora-tool measure --json`.

    region_oracle.py FILE rect:x0,y0,x1,y1 ellipse:x0,y0,x1,y1 ...

Prints one JSON object per shape: pixels, minimum, maximum, mean, stddev over the modality
values (stored values times Rescale Slope plus Rescale Intercept).

Counting rules (corners sorted first):
  rect     pixels with x from trunc(x0) while x < x1, y likewise, inside the image;
  ellipse  for whole a from trunc(-rx) while a < rx, w = sqrt((1 - a^2/rx^2) ry^2), whole b
           from trunc(-w) while b < w: the point (cx + a, cy + b) counts when
           0 < x < columns and 0 < y < rows, at pixel (trunc x, trunc y).
Mean: for whole-numbered values the integer quotient sum / count truncated toward zero;
stddev: population deviation about that mean.
"""
import json
import math
import sys

import numpy as np
import pydicom


def rect_mask(rows, cols, x0, y0, x1, y1):
    xs = np.arange(cols)
    ys = np.arange(rows)
    inx = (xs >= math.trunc(x0)) & (xs < x1)
    iny = (ys >= math.trunc(y0)) & (ys < y1)
    return np.outer(iny, inx).astype(np.int64)


def ellipse_mask(rows, cols, x0, y0, x1, y1):
    # A count per pixel: the rule could reach one pixel from two sample points.
    mask = np.zeros((rows, cols), dtype=np.int64)
    rx, ry = (x1 - x0) / 2, (y1 - y0) / 2
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    a = math.trunc(-rx)
    while a < rx:
        w = math.sqrt((1 - (float(a) * a) / (rx * rx)) * (ry * ry))
        x = cx + a
        b = np.arange(math.trunc(-w), math.ceil(w) + 1)
        b = b[b < w]
        y = cy + b
        keep = (0 < x) & (x < cols) & (0 < y) & (y < rows)
        for yy in y[keep]:
            mask[math.trunc(yy), math.trunc(x)] += 1
        a += 1
    return mask


def main():
    ds = pydicom.dcmread(sys.argv[1])
    values = ds.pixel_array.astype(np.float64) * float(ds.get("RescaleSlope", 1)) + float(
        ds.get("RescaleIntercept", 0))
    rows, cols = values.shape
    out = []
    for arg in sys.argv[2:]:
        kind, numbers = arg.split(":")
        x0, y0, x1, y1 = (float(v) for v in numbers.split(","))
        x0, x1 = min(x0, x1), max(x0, x1)
        y0, y1 = min(y0, y1), max(y0, y1)
        mask = (rect_mask if kind == "rect" else ellipse_mask)(rows, cols, x0, y0, x1, y1)
        picked = np.repeat(values.ravel(), mask.ravel())
        count = int(picked.size)
        if count == 0:
            out.append({"pixels": 0})
            continue
        whole = bool(np.all(picked == np.trunc(picked)))
        if whole:
            total = int(picked.astype(np.int64).sum())
            mean = abs(total) // count * (1 if total >= 0 else -1)
        else:
            mean = float(picked.sum()) / count
        stddev = math.sqrt(float(((picked - mean) ** 2).sum()) / count)
        out.append({"pixels": count, "minimum": float(picked.min()), "maximum": float(picked.max()),
                    "mean": float(mean), "stddev": stddev})
    print(json.dumps(out))


if __name__ == "__main__":
    main()
