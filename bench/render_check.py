#!/usr/bin/env python3
"""Formats every HTML page under the folders with quillon (the default layout
and `html`, or the arguments given with --args) and with the peers, and
counts per tool the pages whose rendered text changes (w3m -dump before and
after), those where Chromium reads them differently (its body.innerText with
the title and textarea values; every element's attributes in document order;
the text of scripts and styles), the pages that do not settle (a second run
changes the result again), and the pages where anything but blanks and line
breaks changed.

  bench/render_check.py FOLDER... [--quillon PATH] [--args "2 H H H html"]... [--out DIR]
                        [--tools A,B] [--write]

--write puts the table into bench/RESULTS.md and README.md, between this
script's markers. Each tool's counts are kept in OUT/counts.json; --tools
runs only the named tools and takes the others' rows from there (the peers
take most of the quarter hour a run over /usr/share/doc needs). w3m, tidy and the npm formatters are installed when
missing (bench/formatters.py). Chromium is driven by
tests/browser/browser_render.js with bench/peers' puppeteer-core; without
/usr/bin/chromium its columns stay empty. bench/corpora.py lays out folders
of real pages."""

import argparse
import json
import os
import re
import shlex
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
PEERS = {
    "js-beautify": ("node", "js-beautify", {0}),
    "prettier": ("node", "prettier", {0}),
    "tidy": ("argv", peers.FORMATTERS["tidy"][0], peers.FORMATTERS["tidy"][1]),
}
QUILLON_ARGS = ["2 D D D", "2 D D D html"]
CHROMIUM = "/usr/bin/chromium"
BROWSER_RENDER = ROOT / "tests" / "browser" / "browser_render.js"

W3M = ("w3m", "-dump", "-T", "text/html", "-cols", "200", "-O", "UTF-8")
BLANKS = re.compile(rb"[ \t\r\n]+")


def log(szText):
    peers.log(szText)


def render(path):
    with open(path, "rb") as f:
        r = subprocess.run(W3M, stdin=f, capture_output=True, timeout=120)
    return r.stdout


def tools(aArgs):
    aTools = {f"quillon {a}": ("argv", ("{quillon}", *shlex.split(a)), {0}) for a in aArgs}
    aTools.update(PEERS)
    return aTools


def render_chromium(aPages, folder):
    """{page: {text, elements, raw} digests} from one Chromium for all pages,
    or None when it cannot run."""
    if not (os.access(CHROMIUM, os.X_OK)
            and (BENCH / "peers" / "node_modules" / "puppeteer-core").exists()):
        return None
    szList = folder / "chromium.list"
    szList.write_text("".join(f"{p}\n" for p in aPages))
    r = subprocess.run(["node", BROWSER_RENDER, szList, CHROMIUM], capture_output=True, text=True,
                       env=dict(os.environ, NODE_PATH=str(BENCH / "peers" / "node_modules")))
    if r.returncode != 0:
        log(f"chromium: {r.stderr.strip()[-300:]}")
        return None
    results = {}
    for szLine in r.stdout.splitlines():
        d = json.loads(szLine)
        results[Path(d.pop("page"))] = d
    return results


def split_tools(szTools, aKnown):
    """The tools a comma-separated --tools names: a name may hold commas
    itself ("quillon 2 H H H html,w120"), so each name is the longest run of
    pieces that names a tool."""
    aPieces = szTools.split(",")
    aNames = []
    i = 0
    while i < len(aPieces):
        nTake = next((n for n in range(len(aPieces) - i, 0, -1)
                      if ",".join(aPieces[i:i + n]) in aKnown), 1)
        aNames.append(",".join(aPieces[i:i + nTake]))
        i += nTake
    return aNames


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
    parser.add_argument("folders", nargs="+", metavar="FOLDER")
    parser.add_argument("--quillon", help="the binary to check (default: build/quillon)")
    parser.add_argument("--args", action="append", help="quillon's arguments for a row, "
                        f"repeatable (default: {' and '.join(repr(a) for a in QUILLON_ARGS)})")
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
    aFolders = [str(Path(f).resolve()) for f in args.folders]
    if cached.get("folders") != aFolders:
        cached = {}
    aTools = tools(args.args or QUILLON_ARGS)
    aOnly = split_tools(args.tools, aTools) if args.tools else list(aTools)
    for szName in aOnly:
        if szName not in aTools:
            sys.exit(f"render_check.py: no tool {szName!r}; the tools: {', '.join(aTools)}")
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    peers.install(["w3m", "tidy", "chromium"], bNpm=True)
    if not peers.have("w3m"):
        sys.exit("render_check.py: w3m is needed to compare what pages render")

    aPages = sorted((p for szFolder in args.folders for p in Path(szFolder).rglob("*")
                     if p.suffix.lower() in (".html", ".htm") and p.is_file()),
                    key=lambda p: bytes(p))
    szFolders = " ".join(args.folders)
    log(f"== {len(aPages)} pages under {szFolders}")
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
    browserReads = render_chromium(aIn, out)
    if browserReads is None:
        log("Chromium or puppeteer-core is missing: its columns stay empty")

    aRows = []
    for szName, (szHow, what, aOk) in aTools.items():
        if szName not in aOnly:
            aRows.append((szName, cached.get("counts", {}).get(szName, "not run")))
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
        aExamples = {"render": [], "settle": [], "text": [], "chromium text": [],
                     "attributes": [], "script or style": []}
        with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            newRenders = dict(zip([b for _, b in aFormatted],
                                  pool.map(render, [b for _, b in aFormatted])))
        newReads = None if browserReads is None else render_chromium(
            [b for _, b in aFormatted], folder)
        # Chromium's three parts: what a reader sees, the elements with their
        # attributes, the text of scripts and styles.
        aBrowser = {"chromium text": "text", "attributes": "elements", "script or style": "raw"}
        nBrowser = dict.fromkeys(aBrowser, 0)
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
            if newReads is not None:
                for szColumn, szPart in aBrowser.items():
                    old, new = browserReads.get(a, {}), newReads.get(b, {})
                    # A page Chromium could not load counts as read differently.
                    if "error" in old or "error" in new or old.get(szPart) != new.get(szPart):
                        nBrowser[szColumn] += 1
                        aExamples[szColumn].append(a)
        aBrowserCounts = [None] * 3 if newReads is None else list(nBrowser.values())
        aRows.append((szName, (len(refused), nRender, *aBrowserCounts, nSettle, nBlanks)))
        log(f"   refused {len(refused)}, render differently {nRender}, in Chromium: "
            + ", ".join(f"{k} {v}" for k, v in zip(aBrowser, aBrowserCounts))
            + f"; do not settle {nSettle}, change more than blanks {nBlanks}")
        with open(out / "examples.txt", "a") as f:
            for szKind, aList in aExamples.items():
                for a in aList:
                    f.write(f"{szName}\t{szKind}\t{aPages[aIn.index(a)]}\n")

    pathCounts.write_text(json.dumps({"folders": aFolders,
                                      "counts": {n: c for n, c in aRows
                                                 if c is not None and c != "not run"}}))
    szTable = table(aRows, len(aPages), szFolders, szQuillon)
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
         "(`w3m -dump -cols 200`), and headless Chromium reads it (JavaScript off, no network): "
         "`body.innerText` with the title and textarea values, every element's attributes in "
         "document order, the text of scripts and styles.",
         f"`bench/render_check.py {szFolder}` on {time.strftime('%Y-%m-%d', time.gmtime())}, "
         f"quillon at `{r.stdout.strip() or '?'}`, tidy {aVersions['tidy'].split()[-1]}, "
         f"js-beautify {aVersions['js-beautify']}, prettier {aVersions['prettier']}, "
         f"{aVersions['w3m'].split(',')[0]}.", "",
         "| tool | refused | render differently (w3m) | Chromium: text differs | attributes "
         "differ | script or style text differs | do not settle | change more than blanks and "
         "line breaks |",
         "|---|---|---|---|---|---|---|---|"]
    for szName, counts in aRows:
        if counts is None or counts == "not run":
            L.append(f"| {szName} | {counts or 'not installed'} | | | | | | |")
        elif len(counts) != 7:
            L.append(f"| {szName} | counts of an older run: run it again | | | | | | |")
        else:
            L.append(f"| `{szName}` | " + " | ".join("-" if n is None else str(n)
                                                     for n in counts) + " |")
    L += ["", "Refused: no output or a failure status; the other columns count the pages it did format."]
    return "\n".join(L) + "\n"


if __name__ == "__main__":
    main()
