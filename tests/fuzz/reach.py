#!/usr/bin/env python3
"""reach.py REACH_TABLE TARGET LOG [BINARY]: from a libFuzzer -print_coverage=1 log, one
line per function the table names for the target: covered edges / total edges (all
functions of that name summed, for overloads and copies in several files).

With the target's BINARY, also the edges that are sanitizer checks: UBSan's abort
handlers get their own edge each, and no input that passes the check takes it, so
the edges a file can reach are the total less those."""
import re
import subprocess
import sys

table, target, log = sys.argv[1:4]
binary = sys.argv[4] if len(sys.argv) > 4 else None


def bare_name(text):
    # No namespace, no template arguments, no parameters.
    parts = re.sub(r"\[abi:[^\]]*\]", "", text).split("(")[0].split("::")[-1].split("<")[0].split()
    return parts[-1] if parts else ""


names = []
for line in open(table):
    line = line.split("#", 1)[0].split()
    if line and line[0] == target:
        names = line[1:]
found = {n: [0, 0, False] for n in names}
pattern = re.compile(r"^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) (.+?\()")
for line in open(log, errors="replace"):
    m = pattern.match(line)
    if not m:
        continue
    name = bare_name(m.group(3))
    if name in found:
        found[name][0] += int(m.group(1))
        found[name][1] += int(m.group(2))
        found[name][2] = True


def sanitizer_edges(binary, names):
    """Per name: the edges (blocks holding a coverage counter) that call a UBSan
    handler, from the disassembly of every function of that name."""
    def nm(*options):
        return subprocess.run(["nm", "--defined-only", *options, binary], capture_output=True,
                              text=True).stdout.split("\n")
    symbols = {}
    for raw, readable in zip(nm(), nm("-C")):
        r, d = raw.split(None, 2), readable.split(None, 2)
        if len(r) == 3 and len(d) == 3 and r[1] in "tTwW" and bare_name(d[2]) in names:
            symbols.setdefault(bare_name(d[2]), []).append(r[2])
    checks = {}
    for name in names:
        count = 0
        for symbol in symbols.get(name, []):
            text = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn",
                                   "--disassemble-symbols=" + symbol, binary],
                                  capture_output=True, text=True).stdout
            block = None
            for line in text.split("\n"):
                if "__sancov_cntrs" in line:
                    if block:
                        count += 1
                    block = False
                elif block is False and "__ubsan_handle" in line:
                    block = True
            if block:
                count += 1
        checks[name] = count
    return checks


checks = sanitizer_edges(binary, names) if binary else {}
for n in names:
    covered, total, seen = found[n]
    if not seen:
        print("%-28s %-28s %s" % (target, n, "not in the binary"))
    elif binary:
        print("%-28s %-28s %-9s %s" % (target, n, "%d/%d" % (covered, total), checks[n]))
    else:
        print("%-28s %-28s %s" % (target, n, "%d/%d" % (covered, total)))
