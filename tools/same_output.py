#!/usr/bin/env python3
"""Checks that two quillon binaries write the same bytes.

    tools/same_output.py OLD NEW [FILE_OR_FOLDER ...]

Runs both binaries on every file given (folders are walked; by default
examples/, fuzz/corpus, tests/render/pages and bench/out/inputs when it
exists) under a fixed set of settings that reach both layouts, removal, the
width and a template dialect, and prints each file and setting whose output
or exit status differs. Exits 1 when any does. A change meant to keep the
output (a faster pass, a moved function) is checked with it against the
build before the change.
"""
import concurrent.futures
import hashlib
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

SETTINGS = [
    ["2", "D", "D", "D"],
    ["t", "D", "D", "D", "rcmt"],
    ["4", "D,b,i", "H,span", "D", "rcode"],
    ["3", "D", "D", "D", "html"],
    ["2", "H", "H", "H", "html"],
    ["t", "H", "H", "H", "html,rcmt,rcode"],
    ["2", "H", "H", "H", "html,w80"],
    ["2", "H", "H", "H", "html,w30,rcmt"],
    ["2", "H", "H", "H", "html,django"],
    ["4", "H", "H", "H", "html,handlebars"],
]


def files_under(aPaths):
    for path in aPaths:
        path = Path(path)
        if path.is_dir():
            for sub in sorted(path.rglob("*")):
                if sub.is_file() and not sub.is_symlink():
                    yield sub
        elif path.is_file():
            yield path


def run(binary, argv, data):
    proc = subprocess.run([binary] + argv, input=data, capture_output=True, timeout=600)
    return proc.returncode, hashlib.sha256(proc.stdout).hexdigest(), len(proc.stdout)


def compare(old, new, path):
    data = path.read_bytes()
    aDiffs = []
    for argv in SETTINGS:
        a = run(old, argv, data)
        b = run(new, argv, data)
        if a[:2] != b[:2]:
            aDiffs.append(f"{path}: {' '.join(argv)}: old status {a[0]} {a[2]} bytes, "
                          f"new status {b[0]} {b[2]} bytes")
    return aDiffs


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    aPaths = sys.argv[3:] or [p for p in (ROOT / "examples", ROOT / "fuzz/corpus",
                                          ROOT / "tests/render/pages", ROOT / "bench/out/inputs")
                              if p.exists()]
    aFiles = list(files_under(aPaths))
    nRuns = 0
    aAll = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for aDiffs in pool.map(lambda p: compare(old, new, p), aFiles):
            nRuns += len(SETTINGS)
            aAll += aDiffs
    for szLine in aAll:
        print(szLine)
    print(f"{len(aFiles)} files x {len(SETTINGS)} settings = {nRuns} comparisons, "
          f"{len(aAll)} differ")
    sys.exit(1 if aAll else 0)


if __name__ == "__main__":
    main()
