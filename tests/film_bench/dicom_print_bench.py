#!/usr/bin/env python3
"""The program's DICOM print under Wine beside dcmtk's own print client, both sending
the same 20 film images of 1024 x 1024 to the same dcmprscp on the loopback.

- "from OK": the i686 program's Print to DICOM Camera after OK (dicom_print_bench_win32,
  mode film): 20 images of a 1024 x 1024 study rendered to film images and sent.
- "send": the i686 program's print job alone, handed the same 20 film images.
- dcmtk: dcmpsprt writes a Stored Print object and its Hardcopy Grayscale images from
  the film images (once, beforehand, timed apart), then dcmprscu sends them, timed
  from its start to its end as a process.

Each is repeated; the median and the minimum are printed, in seconds and in MB/s of
pixel data (20 x 1024 x 1024 bytes). dcmprscp runs twice over: as the tests run it
(TCP_NODELAY=1 in its environment) and with its defaults.
Usage: dicom_print_bench.py WINDOWS_BUILD_DIR [ROUNDS]"""
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
bench = os.path.join(build, "tests", "dicom_print_bench_win32.exe")
FRAMES, SIDE = 20, 1024
MB = FRAMES * SIDE * SIDE / 1e6

for tool in ("dcmprscp", "dcmpsprt", "dcmprscu"):
    if not shutil.which(tool):
        print("dicom_print_bench: %s is not installed" % tool)
        sys.exit(0)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


SCP_CONFIG = """[[GENERAL]]
[DATABASE]
Directory = {d}/db
[PRINT]
Directory = {d}/spool
DetailedLog = false
BinaryLog = false
[[COMMUNICATION]]
[QMVCAMERA]
Aetitle = QMVCAMERA
Description = bench camera
Hostname = localhost
Port = {port}
Type = LOCALPRINTER
DisplayFormat = 1,1\\2,2\\4,5
FilmDestination = MAGAZINE
FilmSizeID = 14INX17IN
MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE
MediumType = PAPER\\CLEAR FILM\\BLUE FILM
BorderDensity = BLACK\\WHITE
EmptyImageDensity = BLACK\\WHITE
MaxPDU = 16384
ImplicitOnly = false
DisableNewVRs = false
Supports12Bit = true
MinDensity = 20
MaxDensity = 320
"""

# The client's view of the same camera: 8 bits a pixel as the program sends, no
# presentation LUT, the program's layout for 20 images.
CLIENT_CONFIG = """[[GENERAL]]
[PRINT]
Spooler = dcmprscu
Directory = {d}/spool
DetailedLog = false
BinaryLog = false
MinPrintResolution = 1024\\1024
MaxPrintResolution = 8192\\8192
DeletePrintJobs = false
[DATABASE]
Directory = {d}/db
[[COMMUNICATION]]
[CAMERA]
Type = PRINTER
Aetitle = QMVCAMERA
Description = bench camera
Hostname = localhost
Port = {port}
MaxPDU = 16384
ImplicitOnly = false
DisableNewVRs = false
Supports12Bit = false
SupportsPresentationLUT = false
SupportsImageSize = false
SupportsDecimateCrop = false
SupportsTrim = false
DisplayFormat = 4,5
FilmSizeID = 14INX17IN
MediumType = BLUE FILM
FilmDestination = MAGAZINE
MagnificationType = REPLICATE
BorderDensity = BLACK
EmptyImageDensity = BLACK
MaxDensity = 320
MinDensity = 20
"""


def element(group, elem, vr, value):
    if isinstance(value, str):
        value = value.encode()
        if len(value) % 2:
            value += b"\0" if vr == "UI" else b" "
    if vr in ("OB", "OW"):
        return struct.pack("<HH2sHI", group, elem, vr.encode(), 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr.encode(), len(value)) + value


def write_dicom_image(path, pixels, number):
    """One 8-bit MONOCHROME2 secondary-capture image, explicit VR little endian."""
    root = "1.2.826.0.1.3680043.9.7433.%d" % os.getpid()
    sop, inst = "1.2.840.10008.5.1.4.1.1.7", "%s.1.%d" % (root, number)
    us = lambda v: struct.pack("<H", v)
    meta = (element(2, 1, "OB", b"\0\1") + element(2, 2, "UI", sop) + element(2, 3, "UI", inst) +
            element(2, 0x10, "UI", "1.2.840.10008.1.2.1") + element(2, 0x12, "UI", root + ".9"))
    meta = element(2, 0, "UL", struct.pack("<I", len(meta))) + meta
    data = (element(8, 0x16, "UI", sop) + element(8, 0x18, "UI", inst) + element(8, 0x60, "CS", "OT") +
            element(0x10, 0x10, "PN", "Bench^Frames") + element(0x10, 0x20, "LO", "BENCH") +
            element(0x20, 0xD, "UI", root + ".2") + element(0x20, 0xE, "UI", root + ".3") +
            element(0x20, 0x13, "IS", str(number + 1)) + element(0x28, 2, "US", us(1)) +
            element(0x28, 4, "CS", "MONOCHROME2") + element(0x28, 0x10, "US", us(SIDE)) +
            element(0x28, 0x11, "US", us(SIDE)) + element(0x28, 0x100, "US", us(8)) +
            element(0x28, 0x101, "US", us(8)) + element(0x28, 0x102, "US", us(7)) +
            element(0x28, 0x103, "US", us(0)) + element(0x7FE0, 0x10, "OB", pixels))
    with open(path, "wb") as f:
        f.write(b"\0" * 128 + b"DICM" + meta + data)


def winpath(path):
    return subprocess.run(["winepath", "-w", path], capture_output=True, text=True).stdout.strip()


def run_program(mode, port, frames, runs):
    env = dict(os.environ, QMV_BENCH_MODE=mode, QMV_BENCH_PORT=str(port), QMV_BENCH_FRAMES=winpath(frames),
               QMV_BENCH_RUNS=str(runs))
    r = subprocess.run(["wine", bench], env=env, capture_output=True, text=True, timeout=600)
    times = []
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == mode:
            if parts[2] != "ok":
                raise SystemExit("dicom_print_bench: the program's %s job failed:\n%s" % (mode, r.stdout[-2000:]))
            times.append(float(parts[1]))
    if len(times) != runs:
        raise SystemExit("dicom_print_bench: the program's %s run ended early:\n%s%s" %
                         (mode, r.stdout[-2000:], r.stderr[-2000:]))
    return times


def run_dcmprscu(config, stored_print):
    start = time.perf_counter()
    r = subprocess.run(["dcmprscu", "-q", "-c", config, "-p", "CAMERA", stored_print], capture_output=True, text=True)
    took = time.perf_counter() - start
    if r.returncode != 0:
        raise SystemExit("dicom_print_bench: dcmprscu failed:\n" + r.stdout + r.stderr)
    return took


def summary(name, times):
    med, low = statistics.median(times), min(times)
    print("  %-52s median %.3f s (%5.1f MB/s), min %.3f s (%5.1f MB/s), %d runs" %
          (name, med, MB / med, low, MB / low, len(times)))
    return med, low


work = tempfile.mkdtemp(prefix="qmv-bench-dicomprint-")
scps = []
try:
    frames = os.path.join(work, "frames.raw")
    results = {}
    for nodelay in (True, False):
        d = os.path.join(work, "scp-nodelay" if nodelay else "scp-default")
        os.makedirs(os.path.join(d, "db"))
        os.makedirs(os.path.join(d, "spool"))
        port = free_port()
        with open(os.path.join(d, "prscp.cfg"), "w") as f:
            f.write(SCP_CONFIG.format(d=d, port=port))
        env = dict(os.environ)
        env.pop("TCP_NODELAY", None)
        if nodelay:
            env["TCP_NODELAY"] = "1"
        log = open(os.path.join(d, "prscp.log"), "w")
        scps.append(subprocess.Popen(["dcmprscp", "-c", os.path.join(d, "prscp.cfg"), "-p", "QMVCAMERA"],
                                     stdout=log, stderr=subprocess.STDOUT, env=env))
        if not wait_listening(port):
            raise SystemExit("dicom_print_bench: dcmprscp did not start")
        label = "dcmprscp with TCP_NODELAY=1 (as the tests run it)" if nodelay else "dcmprscp with its defaults"

        # The program renders the study's film images once: they are the frames both send.
        warm = run_program("film", port, frames, 1)
        c = os.path.join(work, "client-" + ("nodelay" if nodelay else "default"))
        os.makedirs(os.path.join(c, "db"))
        os.makedirs(os.path.join(c, "spool"))
        with open(os.path.join(c, "client.cfg"), "w") as f:
            f.write(CLIENT_CONFIG.format(d=c, port=port))
        images = os.path.join(c, "images")
        os.makedirs(images)
        data = open(frames, "rb").read()
        names = []
        for n in range(FRAMES):
            names.append(os.path.join(images, "f%02d.dcm" % n))
            write_dicom_image(names[-1], data[n * SIDE * SIDE:(n + 1) * SIDE * SIDE], n)
        start = time.perf_counter()
        r = subprocess.run(["dcmpsprt", "-q", "-c", os.path.join(c, "client.cfg"), "-p", "CAMERA", "-l", "4", "5"] +
                           names, capture_output=True, text=True)
        prepare = time.perf_counter() - start
        stored = [n for n in os.listdir(os.path.join(c, "db")) if n.startswith("SP_")]
        if r.returncode != 0 or len(stored) != 1:
            raise SystemExit("dicom_print_bench: dcmpsprt failed:\n" + r.stdout + r.stderr)
        stored_print = os.path.join(c, "db", stored[0])

        film, send, dcmtk = [], [], []
        for k in range(rounds):
            # Turn about, so that neither side always runs first.
            if k % 2:
                dcmtk += [run_dcmprscu(os.path.join(c, "client.cfg"), stored_print) for _ in range(3)]
            film += run_program("film", port, frames, 3)
            send += run_program("send", port, frames, 3)
            if not k % 2:
                dcmtk += [run_dcmprscu(os.path.join(c, "client.cfg"), stored_print) for _ in range(3)]
        stored_images = len([n for n in os.listdir(os.path.join(d, "db")) if n.startswith("HG_")])
        expected = FRAMES * (1 + len(film) + len(send) + len(dcmtk))
        print("== DICOM print of %d film images of %d x %d, %s" % (FRAMES, SIDE, SIDE, label))
        print("  (dcmprscp stored %d hardcopy images, %d expected; the program's first film, %.3f s, not counted;"
              " dcmpsprt took %.3f s to write the stored print beforehand)" % (stored_images, expected, warm[0], prepare))
        results[nodelay] = (summary("the i686 program under Wine, from OK (render + send)", film),
                            summary("the i686 program under Wine, the send alone", send),
                            summary("dcmtk's dcmprscu (a process: start, read, send)", dcmtk))
        (fm, fl), (sm, sl), (dm, dl) = results[nodelay]
        print("  the program from OK takes %.2f of dcmprscu's median time (min %.2f); the send alone %.2f (min %.2f):"
              " %s" % (fm / dm, fl / dl, sm / dm, sl / dl,
                       "at least as fast: met" if fm <= dm else "slower: not met"))
finally:
    for p in scps:
        p.terminate()
        p.wait()
    shutil.rmtree(work, ignore_errors=True)
