#!/usr/bin/env python3
"""The comparison for bench_enhance: OpenCV's bilateral filter with a 9 x 9
neighbourhood over the same 256 images of 256 x 256 (16-bit words in the file named
on the command line, filtered as 32-bit floats): on one thread, on all threads inside
each image (OpenCV's own), and with one image per thread on all threads (as the
enhancement pool runs). Median and minimum of three runs each. OpenCV is used here
only; the program never links it."""
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import cv2
import numpy as np

path = sys.argv[1]
images = np.fromfile(path, dtype=np.int16).astype(np.float32).reshape(-1, 256, 256)
megapixels = images.size / 1e6
all_threads = os.cpu_count() or 1


def inside(threads):
    cv2.setNumThreads(threads)
    start = time.perf_counter()
    for image in images:
        cv2.bilateralFilter(image, 9, 150.0, 3.0)
    return time.perf_counter() - start


def per_image(threads):
    cv2.setNumThreads(1)
    start = time.perf_counter()
    with ThreadPoolExecutor(max_workers=threads) as pool:
        list(pool.map(lambda image: cv2.bilateralFilter(image, 9, 150.0, 3.0), images))
    return time.perf_counter() - start


def report(what, run):
    times = sorted(run() for _ in range(3))
    print("  %-40s median %7.2f Mpixel/s  best %7.2f Mpixel/s" % (what, megapixels / times[1], megapixels / times[0]))


print("OpenCV %s bilateralFilter d=9, %d images of 256 x 256 (float32)" % (cv2.__version__, len(images)))
report("1 thread", lambda: inside(1))
report("%d threads inside each image" % all_threads, lambda: inside(all_threads))
report("one image per thread, %d threads" % all_threads, lambda: per_image(all_threads))
