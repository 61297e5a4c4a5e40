#!/usr/bin/env python3
"""Prints a sample study and a frame selection from the running qmv.exe to the CUPS
PDF printer and checks the PDFs: the page count, the header, site block, patient
line and footer texts (pdftotext), and the image cells where the layout puts them
(pdftoppm). Usage: check_print_pdf.py DRIVER.exe BUILD_DIR SOURCE_DIR"""
import glob
import os
import subprocess
import sys
import tempfile
import time

driver, build, source = sys.argv[1:4]
wine_run = os.path.join(source, "scripts", "wine-run")
out_dir = os.path.expanduser("~/PDF")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL:", text)


def check(condition, text):
    if not condition:
        fail(text)


def run(args, env=None):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=240)


if run(["lpstat", "-d"]).stdout.find("QMVPDF") < 0:
    print("FAIL: the PDF printer QMVPDF is not the default (scripts/test sets it up)")
    sys.exit(1)


def existing():
    return set(glob.glob(os.path.join(out_dir, "*.pdf")))


def new_pdf(before):
    # The spooler writes the file a few seconds after the job ends.
    for _ in range(120):
        fresh = sorted(existing() - before, key=os.path.getmtime)
        if fresh and run(["pdfinfo", fresh[-1]]).returncode == 0:
            return fresh[-1]
        time.sleep(0.5)
    return None


def pages(pdf):
    for line in run(["pdfinfo", pdf]).stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def text(pdf, page):
    return run(["pdftotext", "-f", str(page), "-l", str(page), "-layout", pdf, "-"]).stdout


def grey_page(pdf, page, dpi):
    with tempfile.TemporaryDirectory() as d:
        base = os.path.join(d, "p")
        run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", str(dpi), "-gray", pdf, base])
        name = glob.glob(base + "*.pgm")[0]
        data = open(name, "rb").read()
    # Binary PGM: P5, width height, maximum, pixels.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:]


def black(img, x0, y0, x1, y1):
    w, h, px = img
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if px[y * w + x] < 60)


def holds_image(img, x0, y0, x1, y1):
    # An image on its black background, never bare paper.
    return black(img, x0 + 3, y0 + 3, x1 - 3, y1 - 3) > (x1 - x0) * (y1 - y0) // 10


def dark(img, x0, y0, x1, y1):
    w, h, px = img
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if px[y * w + x] < 200)


def print_mode(mode, study):
    env = dict(os.environ, QMV_PDF_STUDY=study, QMV_PDF_COMMAND=mode)
    before = existing()
    r = run(["sh", wine_run, driver], env=env)
    print(r.stdout[-3000:])
    check(r.returncode == 0, "%s: the driver failed" % mode)
    pdf = new_pdf(before)
    check(pdf is not None, "%s: no PDF came out of the spooler" % mode)
    return pdf


before_all = existing()
with tempfile.TemporaryDirectory() as samples:
    maker = os.path.join(build, "tools", "make_sample_study.exe")
    win = run(["winepath", "-w", samples]).stdout.strip()
    r = run(["sh", wine_run, maker, win])
    check(r.returncode == 0, "make_sample_study failed: " + r.stdout + r.stderr)
    study = run(["winepath", "-w", os.path.join(samples, "head.si")]).stdout.strip()

    # The study: 16 images and the scan-information frame on 2 x 3 pages.
    pdf = print_mode("study", study)
    if pdf:
        check(pages(pdf) == 3, "study: %d pages, not 3" % pages(pdf))
        t = text(pdf, 1)
        for want in ["QMV Print Test", "North Clinic", "Imaging Department", "1 Main Street",
                     "Phone: 555-0100", "Fax: 555-0101", "Not For Diagnostic Use."]:
            check(want in t, "study page 1 lacks %r" % want)
        t3 = text(pdf, 3)
        for want in ["QUARVEL MRI", "PATIENT.....", "SEQUENCE....", "STORAGE MATRIX"]:
            check(want in t3, "study page 3 lacks the scan-information text %r" % want)
        # A4 at 50 dpi: 1.75 in of header, cells of a third of the width.
        img = grey_page(pdf, 1, 50)
        w, h, _ = img
        hp = int(1.75 * 50)
        cell = w // 3
        for row in range(2):
            for col in range(3):
                x, y = col * cell, hp + row * cell
                check(holds_image(img, x, y, x + cell, y + cell),
                      "study page 1: no image in cell %d,%d" % (row, col))
        check(dark(img, 0, hp + 2 * cell + 4, w, h) == 0, "study page 1: marks below the grid")
        check(dark(img, 0, 0, w, hp) > 50, "study page 1: no header")

    # The frame selection: the four displayed images in the DLT layout, one row of
    # four with footers.
    pdf = print_mode("displayed", study)
    if pdf:
        check(pages(pdf) == 1, "displayed: %d pages, not 1" % pages(pdf))
        t = text(pdf, 1)
        for want in ["QMV Print Test", "North Clinic", "QMV footer line", "Second footer", "Not For Diagnostic Use."]:
            check(want in t, "displayed page lacks %r" % want)
        img = grey_page(pdf, 1, 50)
        w, h, _ = img
        hp = int(1.75 * 50)
        cell = (w - 30) // 4
        filled = 0
        for col in range(4):
            x = col * (w // 4) + w // 8
            filled += holds_image(img, x - cell // 3, hp + 4, x + cell // 3, hp + cell - 4)
        check(filled == 4, "displayed: %d of 4 cells hold an image" % filled)

    # The PDFs are this test's own; they go once read.
    for made in existing() - before_all:
        os.remove(made)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("printed PDFs checked")
