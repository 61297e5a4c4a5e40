#!/usr/bin/env python3
"""The comparison for bench_interpolation: OpenCV's resize with bicubic interpolation
of the same 256 x 256 16-bit image (the same generator) to 1024 x 1024, on one
thread, the fastest of its runs like bench_interpolation. The program's pixels are
signed 16-bit words; the unsigned form is timed too. OpenCV is used here only; the
program never links it."""
import sys
import time

import cv2
import numpy as np

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 200


def source(side):
    seed = 12345
    values = []
    for i in range(side * side):
        x, y = i % side, i // side
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        v = 2000 - ((x - 128) * (x - 128) + (y - 128) * (y - 128)) // 16 + (seed >> 16) % 200
        values.append(min(max(v, 0), 4095))
    return np.array(values, dtype=np.int16).reshape(side, side)


def fastest(image):
    cv2.resize(image, (1024, 1024), interpolation=cv2.INTER_CUBIC)
    each = 1e30
    for _ in range(runs):
        start = time.perf_counter()
        cv2.resize(image, (1024, 1024), interpolation=cv2.INTER_CUBIC)
        each = min(each, time.perf_counter() - start)
    return each


cv2.setNumThreads(1)
image = source(256)
megapixels = 1024 * 1024 / 1e6
print("OpenCV %s resize INTER_CUBIC 256x256 -> 1024x1024, one thread, fastest of %d runs"
      % (cv2.__version__, runs))
for name, img in (("int16", image), ("uint16", image.astype(np.uint16))):
    each = fastest(img)
    print("  %-6s %7.3f ms %7.1f Mpixel/s" % (name, each * 1000, megapixels / each))
