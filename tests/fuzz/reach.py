#!/usr/bin/env python3
"""reach.py REACH_TABLE TARGET LOG: from a libFuzzer -print_coverage=1 log, one line per
function the table names for the target: covered edges / total edges (all functions
of that name summed, for overloads and inlined copies)."""
import re
import sys

table, target, log = sys.argv[1:4]
names = []
for line in open(table):
    line = line.split("#", 1)[0].split()
    if line and line[0] == target:
        names = line[1:]
found = {n: [0, 0, False] for n in names}
pattern = re.compile(r"^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) (.+?)\(")
for line in open(log, errors="replace"):
    m = pattern.match(line)
    if not m:
        continue
    # The bare name: no namespace, no template arguments.
    name = re.sub(r"\[abi:[^\]]*\]", "", m.group(3)).split("::")[-1].split("<")[0].split()[-1]
    if name in found:
        found[name][0] += int(m.group(1))
        found[name][1] += int(m.group(2))
        found[name][2] = True
for n in names:
    covered, total, seen = found[n]
    print("%-28s %-28s %s" % (target, n, "%d/%d" % (covered, total) if seen else "not in the binary"))
