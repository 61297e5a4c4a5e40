#!/usr/bin/env python3
"""The comparison for bench_enhance: OpenCV's bilateral filter with a 9 x 9
neighbourhood over the same 256 images of 256 x 256 (16-bit words in the file named
on the command line, filtered as 32-bit floats), on one thread and on all threads.
OpenCV is used here only; the program never links it."""
import os
import sys
import time

import cv2
import numpy as np

path = sys.argv[1]
images = np.fromfile(path, dtype=np.int16).astype(np.float32).reshape(-1, 256, 256)
megapixels = images.size / 1e6


def run(threads):
    cv2.setNumThreads(threads)
    start = time.perf_counter()
    for image in images:
        cv2.bilateralFilter(image, 9, 150.0, 3.0)
    return time.perf_counter() - start


all_threads = os.cpu_count() or 1
print("OpenCV %s bilateralFilter d=9, %d images of 256 x 256 (float32)" % (cv2.__version__, len(images)))
for threads in (1, all_threads):
    seconds = run(threads)
    print("  %3d thread(s):        %7.3f s  %7.2f Mpixel/s" % (threads, seconds, megapixels / seconds))
