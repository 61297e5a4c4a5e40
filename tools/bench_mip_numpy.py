#!/usr/bin/env python3
# NumPy's max along each axis of a 256 x 256 x 256 volume of 12-bit int16 pixels, the
# reference for bench_mip. Run by scripts/bench.
import time
import numpy as np

n = 256
rng = np.random.default_rng(12345)
volume = rng.integers(0, 4096, size=(n, n, n), dtype=np.int16)
voxels = volume.size
for axis, name in ((1, "along the rows"), (2, "along the columns"), (0, "along the slices")):
    volume.max(axis=axis)
    repeats = 5
    start = time.perf_counter()
    for _ in range(repeats):
        volume.max(axis=axis)
    t = (time.perf_counter() - start) / repeats
    print("numpy max %-18s %8.1f Mvoxel/s  (%.1f ms)" % (name, voxels / t / 1e6, t * 1e3))
start = time.perf_counter()
three = [volume.max(axis=a) for a in (1, 2, 0)]
t = time.perf_counter() - start
print("numpy, all three views:           %8.1f Mvoxel/s  (%.1f ms)" % (voxels / t / 1e6, t * 1e3))
