#!/usr/bin/env python3
"""reach.py REACH_TABLE TARGET LOG [BINARY]: from a libFuzzer -print_coverage=1 log, one
line per function the table names for the target: covered edges / total edges (all
functions of that name summed, for overloads and copies in several files).

With the target's BINARY, also the edges that are sanitizer checks: UBSan's abort
handlers get their own edge each, and no input that passes the check takes it, so
the edges a file can reach are the total less those."""
import re
import shutil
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
    """Per name: the edges (blocks holding a coverage counter) that go straight to a
    UBSan handler, from the disassembly of every function of that name."""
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
            code = []
            for line in text.split("\n"):
                m = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
                if m:
                    code.append((int(m.group(1), 16), m.group(2)))
            at = {address: i for i, (address, _) in enumerate(code)}

            def reaches_handler(i):
                # From instruction i to its first call or jump: a UBSan handler.
                while i < len(code):
                    op = code[i][1]
                    if "__sancov_cntrs" in op or re.match(r"j\w+\s", op) or op.startswith("ret"):
                        return False
                    if op.startswith("call"):
                        return "__ubsan_handle" in op
                    i += 1
                return False

            # An edge is a block from one counter to the next; a check's block calls
            # the handler, or jumps to a call of it that several checks share.
            starts = [i for i, (_, op) in enumerate(code) if "__sancov_cntrs" in op]
            for k, start in enumerate(starts):
                end = starts[k + 1] if k + 1 < len(starts) else len(code)
                block = code[start + 1:end]
                trap = False
                for _, op in block:
                    if op.startswith("call"):
                        trap = "__ubsan_handle" in op
                        break
                    m = re.match(r"jmp\s+0x([0-9a-f]+)", op)
                    if m:
                        target = at.get(int(m.group(1), 16))
                        trap = target is not None and reaches_handler(target)
                        break
                    if re.match(r"j\w+\s", op) or op.startswith("ret"):
                        break
                count += trap
        checks[name] = count
    return checks


checks = {}
if binary:
    # Without the disassembler the checks are not known.
    tools = shutil.which("nm") and shutil.which("llvm-objdump")
    checks = sanitizer_edges(binary, names) if tools else {n: "?" for n in names}
for n in names:
    covered, total, seen = found[n]
    if not seen:
        print("%-28s %-28s %s" % (target, n, "not in the binary"))
    elif binary:
        print("%-28s %-28s %-9s %s" % (target, n, "%d/%d" % (covered, total), checks[n]))
    else:
        print("%-28s %-28s %s" % (target, n, "%d/%d" % (covered, total)))
