#!/usr/bin/env python3
"""Fails when an include breaks the one-way rule between the folders.

app/ may include widgets/ and the libraries; widgets/ includes Qt only; a
library includes other libraries, never a window (app/) or a widget
(widgets/); and no two folders include each other, however far round. A
header of the tree is included by its folder ("serial/Link.h"), so that no
include path decides which file it is. tests/ and bench/ may include anything.
Usage: scripts/check-includes.py [SOURCE_DIR]
"""
import os
import re
import subprocess
import sys

WINDOWS = {"app"}
WIDGETS = {"widgets"}
LIBRARIES = {"serial", "relay", "protocol", "preview", "mqtt", "sim", "cli", "graphdata", "events", "fleet", "files"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    os.chdir(root)
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], check=True,
                           capture_output=True, text=True).stdout.split()
    headers = {f for f in files if f.endswith(".h")}
    names = {}
    for h in headers:
        names.setdefault(os.path.basename(h), []).append(h)
    faults = []
    edges = {}  # folder -> {folder: first file that includes it}
    for f in files:
        folder = f.split("/")[0]
        with open(f, encoding="utf-8") as text:
            source = text.read()
        for included in INCLUDE.findall(source):
            if "/" not in included:
                if included in names:
                    faults.append(f"{f}: \"{included}\" without its folder ({names[included][0]})")
                continue
            if included not in headers:
                continue  # a generated or a system header
            to = included.split("/")[0]
            if folder in ("tests", "bench") or to == folder:
                continue
            if folder in LIBRARIES and to in WINDOWS | WIDGETS:
                faults.append(f"{f}: a library includes {included}")
            elif folder in WIDGETS and to in LIBRARIES | WINDOWS:
                faults.append(f"{f}: a widget includes {included}")
            elif folder not in WINDOWS | WIDGETS | LIBRARIES:
                continue
            edges.setdefault(folder, {}).setdefault(to, f)
    # A cycle between folders: the shortest way from a folder back to itself.
    def cycle(start):
        parent, queue = {}, [start]
        while queue:
            here = queue.pop(0)
            for nxt in sorted(edges.get(here, {})):
                if nxt == start:
                    way = [here]
                    while way[-1] != start:
                        way.append(parent[way[-1]])
                    return list(reversed(way)) + [start]
                if nxt not in parent:
                    parent[nxt] = here
                    queue.append(nxt)
        return None
    told = set()
    for folder in sorted(edges):
        way = cycle(folder)
        if way and frozenset(way) not in told:
            told.add(frozenset(way))
            steps = ", ".join(f"{a} -> {b} ({edges[a][b]})" for a, b in zip(way, way[1:]))
            faults.append(f"a cycle between folders: {steps}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    graph = "; ".join(f"{a} -> {', '.join(sorted(b))}" for a, b in sorted(edges.items()))
    print(f"includes: one way, no cycle ({graph})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
