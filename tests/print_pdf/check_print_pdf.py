#!/usr/bin/env python3
"""Prints from the running qmv.exe to the CUPS PDF printer and checks the PDFs.

- A sample study (2 x 3) and a frame selection (DLT layout): the page count, the
  header, site block, patient line and footer texts (pdftotext), and the image
  cells where the layout puts them (pdftoppm).
- A DLT selection over two pages: the border lies around the grid, on the page and
  clear of the cells, the same on both pages.
- A study this test describes (odd, non-square images, a window, a ROI, an arrow,
  two images flipped): every printed cell is found on the page and compared, pixel
  for pixel, with the study's own pixels read from its pixel file and put through
  the window here; the marks are on the page with Labeling on and absent with it
  off.
- The scan-information frame: every word of it lies inside its cell.

The page is the printer's A4 at 300 dpi (2479 x 3508 device pixels, 209 x 297 mm);
the expected rectangles are worked out here from the print settings.
Usage: check_print_pdf.py DRIVER.exe BUILD_DIR SOURCE_DIR"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

driver, build, source = sys.argv[1:4]
wine_run = os.path.join(source, "scripts", "wine-run")
out_dir = os.path.expanduser("~/PDF")
failures = []
# Other jobs print to the same folder: each of ours carries this in its header.
token = "run%d-%d" % (os.getpid(), int(time.time()) % 100000)


def fail(text):
    failures.append(text)
    print("FAIL:", text)


def check(condition, text):
    if not condition:
        fail(text)
    return condition


def run(args, env=None):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=240)


if run(["lpstat", "-d"]).stdout.find("QMVPDF") < 0:
    print("FAIL: the PDF printer QMVPDF is not the default (scripts/test sets it up)")
    sys.exit(1)


def existing():
    return set(glob.glob(os.path.join(out_dir, "*.pdf")))


def text(pdf, page):
    return run(["pdftotext", "-f", str(page), "-l", str(page), "-layout", pdf, "-"]).stdout


def new_pdf(before):
    # The spooler writes the file a few seconds after the job ends; ours is the new
    # one that carries the run's token.
    for _ in range(120):
        for name in sorted(existing() - before, key=os.path.getmtime, reverse=True):
            if run(["pdfinfo", name]).returncode == 0 and token in text(name, 1):
                return name
        time.sleep(0.5)
    return None


def pages(pdf):
    for line in run(["pdfinfo", pdf]).stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def render(pdf, page, dpi, colour=False):
    """The page as (width, height, channels, bytes): grey (PGM) or RGB (PPM)."""
    with tempfile.TemporaryDirectory() as d:
        base = os.path.join(d, "p")
        args = ["pdftoppm", "-f", str(page), "-l", str(page), "-r", str(dpi)]
        run(args + ([] if colour else ["-gray"]) + [pdf, base])
        name = glob.glob(base + "*.p?m")[0]
        data = open(name, "rb").read()
    # Binary PNM: magic, width height, maximum, pixels.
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
    return w, h, 3 if colour else 1, data[at + 1:]


def grey_page(pdf, page, dpi):
    w, h, _, px = render(pdf, page, dpi)
    return w, h, px


def black(img, x0, y0, x1, y1):
    w, h, px = img
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if px[y * w + x] < 60)


def holds_image(img, x0, y0, x1, y1):
    # An image on its black background, never bare paper.
    return black(img, x0 + 3, y0 + 3, x1 - 3, y1 - 3) > (x1 - x0) * (y1 - y0) // 10


def dark(img, x0, y0, x1, y1):
    w, h, px = img
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if px[y * w + x] < 200)


def words(pdf, page):
    """The page's words with their boxes in device pixels (300 dpi)."""
    out = run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, "-"]).stdout
    found = []
    pattern = r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>'
    for m in re.finditer(pattern, out):
        x0, y0, x1, y1 = (float(m.group(k)) * 300 / 72 for k in range(1, 5))
        found.append((x0, y0, x1, y1, m.group(5)))
    return found


def print_mode(mode, study, **extra):
    env = dict(os.environ, QMV_PDF_STUDY=study, QMV_PDF_COMMAND=mode, QMV_PDF_TOKEN=token, **extra)
    before = existing()
    r = run(["sh", wine_run, driver], env=env)
    print(r.stdout[-3000:])
    check(r.returncode == 0, "%s: the driver failed" % mode)
    pdf = new_pdf(before)
    check(pdf is not None, "%s: no PDF came out of the spooler" % mode)
    return pdf


# ---- The page, worked out from the settings ----
W, H, WMM = 2479, 3508, 209
PPMM = W / WMM


def px(inches=0.0, mm=0.0):
    return int(round((inches * 25.4 + mm) * PPMM + 1e-9)) if inches or mm else 0


def check_scan_info_frame(pdf, page, cell, what):
    """Every word below the header lies inside the frame's cell (x0, y0, side), and
    the frame's last line and right-most values are there."""
    x0, y0, side = cell
    inside, outside = [], []
    for (a, b, c, d, word) in words(pdf, page):
        if b < y0 - 2:
            continue  # the page header
        (inside if a >= x0 - 2 and c <= x0 + side + 2 and d <= y0 + side + 2 else outside).append(word)
    check(not outside, "%s: the scan-information frame runs out of its cell: %s" % (what, " ".join(outside[:12])))
    for want in ["QUARVEL", "PATIENT.....", "WEIGHT..", "(Kg)", "SEQUENCE....", "BED.............",
                 "MATRIX..", "SITE:", "REL:"]:
        check(want in inside, "%s: the scan-information frame lacks %r inside its cell" % (what, want))


# ---- The study of the pixel comparison ----
# columns rows images level width, ROI centre and size, arrow tip (see the driver).
COLS, ROWS, COUNT, LEVEL, WIDTH = 97, 75, 3, 1800, 3000
ROI = (32, 25, 20, 16)
ARROW = (12, 45)
FIXTURE = " ".join(str(v) for v in (COLS, ROWS, COUNT, LEVEL, WIDTH) + ROI + ARROW)


def read_pixels(path):
    """The raw pixel file: images one after the other, rows from the top, 16-bit
    big-endian words."""
    data = open(path, "rb").read()
    check(len(data) == 2 * COLS * ROWS * COUNT, "the pixel file holds %d bytes" % len(data))
    images = []
    for i in range(COUNT):
        at = 2 * COLS * ROWS * i
        images.append([[int.from_bytes(data[at + 2 * (y * COLS + x):at + 2 * (y * COLS + x) + 2], "big", signed=True)
                        for x in range(COLS)] for y in range(ROWS)])
    return images


def shown(images, i):
    """Image i as the screen shows it: image 1 flipped side to side, image 2 upside down."""
    img = images[i]
    if i == 1:
        return [row[::-1] for row in img]
    if i == 2:
        return img[::-1]
    return img


def window_grey(v):
    # The plain linear window: level - width / 2 is black, level + width / 2 white.
    g = (v - (LEVEL - WIDTH // 2)) * 255.0 / WIDTH
    return 0 if g < 0 else 255 if g > 255 else int(g)


def sample_points(side):
    """The centre of each image pixel's footprint in a cell of side pixels."""
    return [(x, y, int((x + 0.5) * side / COLS), int((y + 0.5) * side / ROWS)) for y in range(ROWS) for x in range(COLS)]


def agreement(img, reference, x0, y0, points):
    w, h, _, px = img
    same = 0
    for (x, y, u, v) in points:
        at_x, at_y = x0 + u, y0 + v
        same += 0 <= at_x < w and 0 <= at_y < h and abs(px[at_y * w + at_x] - reference[y][x]) <= 3
    return same


def find_cell(img, reference, x0, y0, side):
    """Where the cell lies near (x0, y0). Every offset smaller than an image pixel's
    footprint puts the footprint centres on the same pixels, so the offsets at which
    (nearly) all of them agree form a plateau; the cell's origin is the plateau's
    centre. Returns (agreeing, total, dx, dy) at that origin."""
    points = sample_points(side)
    coarse = points[::3]
    scores = {}
    for dy in range(-14, 15):
        for dx in range(-12, 13):
            scores[(dx, dy)] = agreement(img, reference, x0 + dx, y0 + dy, coarse)
    best = max(scores.values())
    plateau = [k for k, v in scores.items() if v >= best - len(coarse) // 100]
    dx = (min(k[0] for k in plateau) + max(k[0] for k in plateau)) // 2
    dy = (min(k[1] for k in plateau) + max(k[1] for k in plateau)) // 2
    return agreement(img, reference, x0 + dx, y0 + dy, points), len(points), dx, dy


def marked(img, x0, y0, ax0, ay0, ax1, ay1, reference, side):
    """Page pixels in the rectangle (device pixels relative to the cell) that are far
    brighter than the study there: the marks drawn over the image."""
    w, h, _, px = img
    n = 0
    for v in range(ay0, ay1):
        for u in range(ax0, ax1):
            ref = reference[min(ROWS - 1, int(v * ROWS / side))][min(COLS - 1, int(u * COLS / side))]
            n += px[(y0 + v) * w + x0 + u] > ref + 60
    return n


def pixel_cell(k):
    """Cell k of the "pixels" print: 2 x 2 under a 1.75 inch header, cells of
    min(W / 2, (H - hp) / 2) from the centred grid's left; what is drawn in it fills
    side = cell - 1 pixels. Returns (left, top, side)."""
    hp = px(inches=1.75)
    cell = min(W // 2, (H - hp) // 2)
    left = W // 2 - (2 * cell) // 2
    return left + (k % 2) * cell, hp + (k // 2) * cell, cell - 1


def check_pixels(pdf, images, labels, what):
    check(pages(pdf) == 1, "%s: %d pages, not 1" % (what, pages(pdf)))
    img = render(pdf, 1, 300)
    # 595 x 842 points at 300 dpi.
    check(img[0] in (W, W + 1) and img[1] in (H, H + 1), "%s: the page is %d x %d" % (what, img[0], img[1]))
    for i in range(COUNT):
        reference = [[window_grey(v) for v in row] for row in shown(images, i)]
        x0, y0, side = pixel_cell(i)
        same, total, dx, dy = find_cell(img, reference, x0, y0, side)
        print("%s image %d: %d of %d pixels agree at offset %d,%d" % (what, i, same, total, dx, dy))
        check(abs(dx) <= 2 and abs(dy) <= 2, "%s image %d: the cell is %d,%d pixels off its place" % (what, i, dx, dy))
        if labels:
            # The image texts cover parts of the edges.
            check(same >= total * 85 // 100, "%s image %d: %d of %d pixels agree" % (what, i, same, total))
        else:
            check(same == total, "%s image %d: %d of %d pixels agree" % (what, i, same, total))
        # Not its mirror either (a transposed non-square image would fill no footprint).
        mirrored = [row[::-1] for row in reference]
        wrong = agreement(img, mirrored, x0 + dx, y0 + dy, sample_points(side))
        check(wrong < total // 2, "%s image %d: its mirror agrees as well (%d)" % (what, i, wrong))
        if i != 0:
            continue
        ox, oy = x0 + dx, y0 + dy
        # The ROI's top edge, image row 25 - 8 = 17, across the middle of the cell;
        # the arrow's tip at 12, 45 and its head around it. (Marks go by one scale,
        # the cell's height over the image's rows, in both directions, as on the
        # screen: on these non-square images only their rows are where the pixels
        # are, so the checks look along the rows.)
        cx, cy, rw, rh = ROI
        y = int((cy - rh // 2) * side / ROWS)
        edge = marked(img, ox, oy, side // 5, y - 8, side * 4 // 5, y + 9, reference, side)
        ty = int(ARROW[1] * side / ROWS)
        arrow = marked(img, ox, oy, 100, ty - 45, 300, ty + 46, reference, side)
        print("%s: %d pixels of the ROI's edge, %d of the arrow" % (what, edge, arrow))
        if labels:
            check(edge > 100, "%s: the ROI's top edge is not on the page (%d marked pixels)" % (what, edge))
            check(arrow > 20, "%s: the arrow is not on the page (%d marked pixels)" % (what, arrow))
        else:
            check(edge == 0 and arrow == 0, "%s: marks printed with Labeling off (%d, %d)" % (what, edge, arrow))
    check_scan_info_frame(pdf, 1, pixel_cell(3), what)


def check_interpolated(pdf, images, what):
    """With display interpolation on, the cells are the images resampled to the cell:
    not the study's pixels one by one, but its means over blocks of 8 x 8 of them,
    within 6 levels (which still tells orientation and the window). The blocks of
    the bright corner's edge, which resampling smears, are left out."""
    img = render(pdf, 1, 300)
    w, _, _, data = img
    for i in range(COUNT):
        reference = [[window_grey(v) for v in row] for row in shown(images, i)]
        x0, y0, side = pixel_cell(i)
        same = total = 0
        for by in range(0, ROWS - 8, 8):
            for bx in range(0, COLS - 8, 8):
                block = [reference[y][x] for y in range(by, by + 8) for x in range(bx, bx + 8)]
                if 255 in block:
                    continue
                want = sum(block) / 64.0
                u0, u1 = int(bx * side / COLS) + 2, int((bx + 8) * side / COLS) - 2
                v0, v1 = int(by * side / ROWS) + 2, int((by + 8) * side / ROWS) - 2
                got = sum(data[(y0 + v) * w + x0 + u] for v in range(v0, v1) for u in range(u0, u1))
                got /= float((v1 - v0) * (u1 - u0))
                total += 1
                same += abs(got - want) <= 6
        print("%s image %d: %d of %d blocks agree" % (what, i, same, total))
        check(same == total, "%s image %d: %d of %d blocks agree" % (what, i, same, total))


def check_dlt_pages(pdf):
    check(pages(pdf) == 2, "dltpages: %d pages, not 2" % pages(pdf))
    # 1 x 3 under a 1.75 inch header, gaps of 0.05 in, a border of 1 mm and a gap
    # of 1 mm: every cell is smaller by twice the border's extent and the grid moves
    # down by it; the border goes round the grid of the full cells.
    hp, ge = px(inches=1.75), px(inches=0.05)
    gaps = 2 * ge
    cell = min((W - gaps) // 3, H - hp)
    left = (W - 3 * cell - gaps) // 2
    t = px(mm=1.0)
    e = t + px(mm=1.0)
    small = cell - 2 * e
    x0 = W // 2 - (3 * small + gaps) // 2
    grid = (left, hp, left + 3 * cell + gaps, hp + cell)
    cells = [(x0 + k * (small + ge), hp + e, x0 + k * (small + ge) + small, hp + e + small) for k in range(3)]
    for page, count in ((1, 3), (2, 1)):
        check("QMV footer line" in text(pdf, page), "dltpages page %d: no footer" % page)
        w, h, _, data = render(pdf, page, 100, colour=True)
        s = w / W
        red = []
        for y in range(h):
            row = data[3 * w * y:3 * w * (y + 1)]
            for x in range(w):
                r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
                if r > 180 and g < 90 and b < 90:
                    red.append((x / s, y / s))
        check(len(red) > 1000, "dltpages page %d: %d red pixels, no border" % (page, len(red)))
        off = [p for p in red if not (grid[0] - 4 <= p[0] <= grid[2] + 4 and grid[1] - 4 <= p[1] <= grid[3] + 4)]
        check(not off, "dltpages page %d: %d border pixels outside the grid, e.g. %s" % (page, len(off), off[:3]))
        over = [p for p in red for c in cells[:count] if c[0] + 4 <= p[0] <= c[2] - 4 and c[1] + 4 <= p[1] <= c[3] - 4]
        check(not over, "dltpages page %d: %d border pixels over the cells, e.g. %s" % (page, len(over), over[:3]))
        # All four sides, within the border's extent of the grid's edges.
        sides = {
            "left": [p for p in red if p[0] <= grid[0] + e + 4],
            "right": [p for p in red if p[0] >= grid[2] - e - 4],
            "top": [p for p in red if p[1] <= grid[1] + e + 4],
            "bottom": [p for p in red if p[1] >= grid[3] - e - 4],
        }
        for name, found in sides.items():
            check(len(found) > 100, "dltpages page %d: no border along the grid's %s edge" % (page, name))
        grey = (w, h, bytes(sum(data[3 * k:3 * k + 3]) // 3 for k in range(w * h)))
        for k in range(count):
            c = [int(v * s) for v in cells[k]]
            check(holds_image(grey, c[0], c[1], c[2], c[3]), "dltpages page %d: no image in cell %d" % (page, k))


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
        # Page 3: five images, then the frame in the last cell (row 1, column 2).
        hp = px(inches=1.75)
        cell = min(W // 3, (H - hp) // 2)
        left = W // 2 - (3 * cell) // 2
        check_scan_info_frame(pdf, 3, (left + 2 * cell, hp + cell, cell - 1), "study page 3")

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

    # The same four in one row of three: two pages, the border on both.
    pdf = print_mode("dltpages", study)
    if pdf:
        check_dlt_pages(pdf)

    # The study of known pixels, with the labels off and on, display interpolation off.
    base = os.path.join(samples, "pixels")
    pixel_study = run(["winepath", "-w", base + ".si"]).stdout.strip()
    images = None
    for labels in (0, 1):
        what = "pixels, labels %s" % ("on" if labels else "off")
        pdf = print_mode("pixels", pixel_study, QMV_PDF_FIXTURE=FIXTURE, QMV_PDF_LABELS=str(labels))
        if images is None and os.path.exists(base):
            images = read_pixels(base)
        if pdf and images:
            check_pixels(pdf, images, labels, what)

    # And with display interpolation on, as the program starts.
    pdf = print_mode("pixels", pixel_study, QMV_PDF_FIXTURE=FIXTURE, QMV_PDF_LABELS="0", QMV_PDF_INTERP="1")
    if pdf and images:
        check_interpolated(pdf, images, "pixels, interpolated")

    # The PDFs are this test's own; they go once read.
    for made in existing() - before_all:
        if token in text(made, 1):
            os.remove(made)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("printed PDFs checked")
