#!/usr/bin/env python3
"""Fails when a function of the host side is longer than 60 lines.

Lengths are counted as Universal Ctags counts them (from the line of the
definition to its `end:` line).  Functions that hold a data table, a chart
of cases or rows rather than steps, are listed in TABLES and may be longer.

    function_lengths.py SOURCE_DIR [FOLDER...]   (default: hostkit viewer)
"""
import os
import subprocess
import sys

LIMIT = 60

# Functions whose length is a table of data, by "path:name".
TABLES = {
    "hostkit/hostile_inputs.cpp:HostileInputs",
}


def lengths(root, folders):
    out = subprocess.run(
        [os.environ.get("VCF_CTAGS", "ctags"), "-R", "--languages=C++", "--langmap=C++:+.h", "--kinds-C++=f",
         "--fields=+ne", "--output-format=u-ctags", "-f", "-", *folders],
        cwd=root, check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("!_"):
            continue
        fields = line.split("\t")
        name, path = fields[0], fields[1]
        attrs = dict(f.split(":", 1) for f in fields[3:] if ":" in f)
        if "line" in attrs and "end" in attrs:
            yield path, name, int(attrs["line"]), int(attrs["end"])


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    folders = sys.argv[2:] or ["hostkit", "viewer"]
    long = []
    seen = 0
    for path, name, first, last in lengths(root, folders):
        seen += 1
        n = last - first + 1
        if n > LIMIT and f"{path}:{name}" not in TABLES:
            long.append((n, path, first, name))
    if seen == 0:
        print("function_lengths: ctags found no functions", file=sys.stderr)
        return 1
    for n, path, first, name in sorted(long, reverse=True):
        print(f"{path}:{first}: {name} is {n} lines (limit {LIMIT})")
    if long:
        print(f"function_lengths: {len(long)} of {seen} functions are longer than {LIMIT} lines",
              file=sys.stderr)
        return 1
    print(f"function_lengths: {seen} functions, none longer than {LIMIT} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
