#!/usr/bin/env python3
# The NumPy/OpenCV peer of bench_quick_mip: the same volume stretched across its
# slices with cv2.resize (cubic) and projected with max along the three axes, as a
# script would make orthogonal views. Median and minimum over the repetitions.
# Usage: bench_quick_mip_peer.py [repetitions] [slices] [side]  (default 7 256 256)
import sys
import time

import cv2
import numpy as np

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
b = int(sys.argv[2]) if len(sys.argv) > 2 else 256
c = int(sys.argv[3]) if len(sys.argv) > 3 else 256
s = int((b - 1 + 1.0) * (c / 240.0) + 0.5)  # 1 mm apart, 1 mm thick, 24 cm field

i = np.arange(b * c * c, dtype=np.uint32).reshape(b, c, c)
volume = ((i * np.uint32(2654435761)) >> np.uint32(24)).astype(np.int16)
volume[:, :, : c // 8] = 0
yy, xx = np.mgrid[0:c, 0:c]
for k in range(b):
    dy = yy - c // 2 - k % 40
    dx = xx - c // 2
    volume[k][dx * dx + dy * dy < c * c // 400] = 3000


def quick_views():
    stretched = cv2.resize(volume.reshape(b, c * c), (c * c, s), interpolation=cv2.INTER_CUBIC)
    stretched = np.clip(stretched, 0, 4095).reshape(s, c, c)
    return stretched.max(axis=1), stretched.max(axis=2), stretched.max(axis=0)


quick_views()
times = []
for _ in range(runs):
    t0 = time.perf_counter()
    quick_views()
    times.append(time.perf_counter() - t0)
times.sort()
print("  NumPy/OpenCV peer, orthogonal views      median %8.1f ms  minimum %8.1f ms  (%d runs, %d threads)"
      % (times[len(times) // 2] * 1e3, times[0] * 1e3, runs, cv2.getNumThreads()))
