#!/usr/bin/env python3
"""Formats every HTML page under a folder with quillon (the default layout and
`html`) and with the peers, and counts per tool the pages whose rendered text
changes (w3m -dump before and after), the pages that do not settle (a second
run changes the result again), and the pages where anything but blanks and
line breaks changed.

  bench/render_check.py FOLDER [--quillon PATH] [--out DIR] [--tools A,B] [--write]

--write puts the table into bench/RESULTS.md and README.md, between this
script's markers. Each tool's counts are kept in OUT/counts.json; --tools
runs only the named tools and takes the others' rows from there (the peers
take most of the quarter hour a run over /usr/share/doc needs). w3m, tidy and the npm formatters are installed when
missing (bench/formatters.py)."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import formatters as peers  # noqa: E402
from run import write_section  # noqa: E402

BENCH = peers.BENCH
ROOT = BENCH.parent

# name -> how it formats: ("argv", command line) for one process a page, or
# ("node", tool) for the npm formatters, which run all pages in one process.
TOOLS = {
    "quillon 2 D D D": ("argv", ("{quillon}", "2", "D", "D", "D"), {0}),
    "quillon 2 D D D html": ("argv", ("{quillon}", "2", "D", "D", "D", "html"), {0}),
    "js-beautify": ("node", "js-beautify", {0}),
    "prettier": ("node", "prettier", {0}),
    "tidy": ("argv", peers.FORMATTERS["tidy"][0], peers.FORMATTERS["tidy"][1]),
}

W3M = ("w3m", "-dump", "-T", "text/html", "-cols", "200", "-O", "UTF-8")
BLANKS = re.compile(rb"[ \t\r\n]+")


def log(szText):
    peers.log(szText)


def render(path):
    with open(path, "rb") as f:
        r = subprocess.run(W3M, stdin=f, capture_output=True, timeout=120)
    return r.stdout


def format_argv(argv, aOk, aJobs):
    """Runs argv on each (in, out) pair; returns the set of refused inputs."""
    def one(job):
        pathIn, pathOut = job
        with open(pathIn, "rb") as fIn, open(pathOut, "wb") as fOut:
            nStatus = subprocess.run(argv, stdin=fIn, stdout=fOut, stderr=subprocess.DEVNULL,
                                     timeout=300).returncode
        if nStatus not in aOk or os.path.getsize(pathOut) == 0 < os.path.getsize(pathIn):
            return pathIn
        return None
    with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        return {p for p in pool.map(one, aJobs) if p is not None}


def format_node(szTool, aJobs, folder):
    szList = folder / f"{szTool}.list"
    szList.write_text("".join(f"{a}\t{b}\n" for a, b in aJobs))
    for _, b in aJobs:
        Path(b).unlink(missing_ok=True)
    r = subprocess.run(["node", BENCH / "peers" / "format_many.mjs", szTool, szList],
                       capture_output=True, text=True, cwd=BENCH / "peers")
    if r.returncode != 0:
        log(f"{szTool}: {r.stderr.strip().splitlines()[-1:]}")
    return {a for a, b in aJobs if not Path(b).exists()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--quillon", help="the binary to check (default: build/quillon)")
    parser.add_argument("--out", help="scratch folder (default bench/out/render)")
    parser.add_argument("--tools", help="comma-separated tools to run (default: all); the "
                        "other rows come from the last run's OUT/counts.json")
    parser.add_argument("--write", action="store_true",
                        help="write the table into bench/RESULTS.md and README.md")
    args = parser.parse_args()
    tStart = time.time()
    szQuillon = str(Path(args.quillon or ROOT / "build" / "quillon").resolve())
    out = Path(args.out).resolve() if args.out else BENCH / "out" / "render"
    pathCounts = out / "counts.json"
    cached = json.loads(pathCounts.read_text()) if pathCounts.exists() else {}
    if cached.get("folder") != str(Path(args.folder).resolve()):
        cached = {}
    aOnly = args.tools.split(",") if args.tools else list(TOOLS)
    for szName in aOnly:
        if szName not in TOOLS:
            sys.exit(f"render_check.py: no tool {szName!r}; the tools: {', '.join(TOOLS)}")
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    peers.install(["w3m", "tidy"], bNpm=True)
    if not peers.have("w3m"):
        sys.exit("render_check.py: w3m is needed to compare what pages render")

    aPages = sorted((p for p in Path(args.folder).rglob("*")
                     if p.suffix.lower() in (".html", ".htm") and p.is_file()),
                    key=lambda p: bytes(p))
    log(f"== {len(aPages)} pages under {args.folder}")
    # Each page is copied in under a number: names with odd bytes stay out of
    # the way, and every tool reads the same bytes.
    pages = out / "pages"
    pages.mkdir()
    aIn = []
    for i, p in enumerate(aPages):
        dst = pages / f"{i:05d}.html"
        shutil.copyfile(p, dst)
        aIn.append(dst)
    with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        renders = dict(zip(aIn, pool.map(render, aIn)))

    aRows = []
    for szName, (szHow, what, aOk) in TOOLS.items():
        if szName not in aOnly:
            aRows.append((szName, cached.get("counts", {}).get(szName)))
            continue
        if szHow == "node" and not peers.available(szName):
            aRows.append((szName, None))
            continue
        if szHow == "argv" and not peers.have(what[0].format(quillon=szQuillon)):
            aRows.append((szName, None))
            continue
        log(f"-- {szName}")
        folder = out / re.sub(r"\W+", "_", szName)
        folder.mkdir()
        first = [(a, folder / f"{a.stem}.1.html") for a in aIn]
        second = [(b, folder / f"{a.stem}.2.html") for a, b in first]

        def run(aJobs):
            if szHow == "node":
                return format_node(what, aJobs, folder)
            return format_argv([w.format(quillon=szQuillon) for w in what], aOk, aJobs)

        refused = run(first)
        aFormatted = [(a, b) for a, b in first if a not in refused]
        unsettled_refused = run([(b, c) for (a, b), (_, c) in zip(first, second)
                                 if a not in refused])
        nBlanks = nSettle = nRender = 0
        aExamples = {"render": [], "settle": [], "text": []}
        with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            newRenders = dict(zip([b for _, b in aFormatted],
                                  pool.map(render, [b for _, b in aFormatted])))
        for (a, b), (_, c) in zip(first, second):
            if a in refused:
                continue
            dataA, dataB = a.read_bytes(), b.read_bytes()
            if BLANKS.sub(b"", dataA) != BLANKS.sub(b"", dataB):
                nBlanks += 1
                aExamples["text"].append(a)
            if b in unsettled_refused or not c.exists() or c.read_bytes() != dataB:
                nSettle += 1
                aExamples["settle"].append(a)
            if renders[a] != newRenders[b]:
                nRender += 1
                aExamples["render"].append(a)
        aRows.append((szName, (len(refused), nRender, nSettle, nBlanks)))
        log(f"   refused {len(refused)}, render differently {nRender}, do not settle {nSettle}, "
            f"change more than blanks {nBlanks}")
        with open(out / "examples.txt", "a") as f:
            for szKind, aList in aExamples.items():
                for a in aList:
                    f.write(f"{szName}\t{szKind}\t{aPages[aIn.index(a)]}\n")

    pathCounts.write_text(json.dumps({"folder": str(Path(args.folder).resolve()),
                                      "counts": {n: c for n, c in aRows if c is not None}}))
    szTable = table(aRows, len(aPages), args.folder, szQuillon)
    print(szTable)
    if args.write:
        write_section(BENCH / "RESULTS.md", "render_check.py", szTable,
                      "# Benchmark results\n\n")
        write_section(ROOT / "README.md", "render_check.py", szTable, "")
        log("wrote the table into bench/RESULTS.md and README.md")
    log(f"pages behind each count: {out / 'examples.txt'}; {time.time() - tStart:.0f} s")


def table(aRows, nPages, szFolder, szQuillon):
    r = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                       text=True)
    aVersions = dict(peers.versions())
    L = [f"Every HTML page under `{szFolder}` ({nPages} pages), formatted by each tool with its",
         "defaults, then formatted again; w3m renders each page before and after "
         "(`w3m -dump -cols 200`).",
         f"`bench/render_check.py {szFolder}` on {time.strftime('%Y-%m-%d', time.gmtime())}, "
         f"quillon at `{r.stdout.strip() or '?'}`, tidy {aVersions['tidy'].split()[-1]}, "
         f"js-beautify {aVersions['js-beautify']}, prettier {aVersions['prettier']}, "
         f"{aVersions['w3m'].split(',')[0]}.", "",
         "| tool | refused | render differently | do not settle | change more than blanks and line breaks |",
         "|---|---|---|---|---|"]
    for szName, counts in aRows:
        if counts is None:
            L.append(f"| {szName} | not installed | | | |")
        else:
            L.append(f"| `{szName}` | " + " | ".join(str(n) for n in counts) + " |")
    L += ["", "Refused: no output or a failure status; the other columns count the pages it did format."]
    return "\n".join(L) + "\n"


if __name__ == "__main__":
    main()
