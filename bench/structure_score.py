#!/usr/bin/env python3
"""Measures how well each tool's indentation follows the page's structure as
a browser parses it, and whether it stays in proportion to the page.

  bench/structure_score.py FOLDER... [--quillon PATH]... [--args "2 D D D html"]...
                           [--tools input,quillon,js-beautify,prettier,tidy] [--out DIR] [--write]

Each FOLDER is one set of pages (bench/corpora.py lays out such sets); every
HTML page under it is formatted by each tool with its defaults, and quillon
once for each --args with each --quillon binary. Per tool:

- score: over consecutive output lines that begin with a start tag, the share
  whose indentation moves the same way (up, same, down) as the depth of their
  elements in parse5's tree of that output (bench/peers/structure.mjs);
- no staircase: the pages whose output is more than 1.3 times the input's
  size, and those whose deepest indentation level is deeper than the deepest
  element nesting (<html> at 0).

Prints a Markdown table; --write puts it into bench/RESULTS.md between this
script's markers. The pages behind each count and the pairs a tool gets wrong
most often are in OUT/report.txt."""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import formatters as peers  # noqa: E402
from render_check import format_argv, format_node  # noqa: E402
from run import write_section  # noqa: E402

BENCH = peers.BENCH
ROOT = BENCH.parent
SIZE_BOUND = 1.3

# The peers' indentation steps with their defaults, for the level.
UNITS = {"js-beautify": 4, "prettier": 2, "tidy": 2, "input": 0}


def log(szText):
    peers.log(szText)


def default_quillon():
    for szBuild in ("build-release", "build"):
        path = ROOT / szBuild / "quillon"
        if path.exists():
            return path
    return ROOT / "build-release" / "quillon"


def describe_binary(path):
    """A short name for a binary: its checkout's commit when it sits in one."""
    r = subprocess.run(["git", "-C", str(Path(path).parent), "rev-parse", "--short", "HEAD"],
                       capture_output=True, text=True)
    return r.stdout.strip() or str(path)


def tools(args):
    """[(row name, how, what, unit)]: how is "input", "argv" or "node"."""
    aOnly = set(args.tools.split(",")) if args.tools else None
    aRows = []
    if aOnly is None or "input" in aOnly:
        aRows.append(("the input", "input", None, UNITS["input"]))
    if aOnly is None or "quillon" in aOnly:
        aBinaries = [Path(p).resolve() for p in (args.quillon or [default_quillon()])]
        for path in aBinaries:
            szWhere = f" at `{describe_binary(path)}`" if len(aBinaries) > 1 else ""
            for szArgs in args.args or ["2 D D D html"]:
                aArgs = shlex.split(szArgs)
                nUnit = int(aArgs[0]) if aArgs and aArgs[0].isdigit() else 0
                aRows.append((f"quillon {szArgs}{szWhere}", "argv",
                              ((str(path), *aArgs), {0}), nUnit))
    for szName in ("js-beautify", "prettier", "tidy"):
        if aOnly is None or szName in aOnly:
            how = "node" if szName != "tidy" else "argv"
            what = szName if how == "node" else peers.FORMATTERS["tidy"]
            aRows.append((szName, how, what, UNITS[szName]))
    return aRows


def measure(aJobs, folder):
    """aJobs: [(page, unit)] -> {page: result of structure.mjs}."""
    szList = folder / "measure.list"
    szList.write_text("".join(f"{p}\t{n}\n" for p, n in aJobs))
    r = subprocess.run(["node", BENCH / "peers" / "structure.mjs", szList], capture_output=True,
                       text=True, cwd=BENCH / "peers")
    if r.returncode != 0:
        raise RuntimeError(f"structure.mjs: {r.stderr.strip()[-500:]}")
    results = {}
    for szLine in r.stdout.splitlines():
        d = json.loads(szLine)
        results[d.pop("page")] = d
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", metavar="FOLDER")
    parser.add_argument("--quillon", action="append",
                        help="a binary to measure, repeatable (default build-release/quillon)")
    parser.add_argument("--args", action="append",
                        help='quillon\'s arguments, repeatable (default "2 D D D html")')
    parser.add_argument("--tools", help="comma-separated: input,quillon,js-beautify,prettier,tidy "
                        "(default all)")
    parser.add_argument("--out", help="scratch folder (default bench/out/structure)")
    parser.add_argument("--write", action="store_true",
                        help="write the table into bench/RESULTS.md")
    args = parser.parse_args()
    tStart = time.time()
    out = Path(args.out).resolve() if args.out else BENCH / "out" / "structure"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    peers.install(["tidy", "node"], bNpm=True)
    if not (BENCH / "peers" / "node_modules" / "parse5").exists():
        sys.exit("structure_score.py: parse5 is missing (npm ci in bench/peers)")

    # Each page is copied in under a number, as in render_check.py.
    aSets = []  # (set name, [(original, copy)])
    for szFolder in args.folders:
        folder = Path(szFolder)
        szSet = folder.resolve().name
        aPages = sorted((p for p in folder.rglob("*")
                         if p.suffix.lower() in (".html", ".htm") and p.is_file()),
                        key=lambda p: bytes(p))
        dest = out / "pages" / re.sub(r"\W+", "_", szSet)
        dest.mkdir(parents=True)
        aCopies = []
        for i, p in enumerate(aPages):
            shutil.copyfile(p, dest / f"{i:05d}.html")
            aCopies.append((p, dest / f"{i:05d}.html"))
        aSets.append((szSet, aCopies))
        log(f"== {szSet}: {len(aPages)} pages under {szFolder}")
    aAll = [c for _, aCopies in aSets for c in aCopies]

    aRows = []
    report = open(out / "report.txt", "w")
    for szName, szHow, what, nUnit in tools(args):
        if szHow == "node" and not peers.available(szName):
            aRows.append((szName, None))
            continue
        if szHow == "argv" and not peers.have(what[0][0]):
            aRows.append((szName, None))
            continue
        log(f"-- {szName}")
        folder = out / re.sub(r"\W+", "_", szName).strip("_")
        folder.mkdir()
        if szHow == "input":
            aJobs, refused = [(c, c) for _, c in aAll], set()
        else:
            aJobs = [(c, folder / c.relative_to(out / "pages")) for _, c in aAll]
            for _, b in aJobs:
                b.parent.mkdir(parents=True, exist_ok=True)
            refused = (format_node(what, aJobs, folder) if szHow == "node"
                       else format_argv(list(what[0]), what[1], aJobs))
        results = measure([(b, nUnit) for a, b in aJobs if a not in refused], folder)
        outputOf = dict(aJobs)
        row = {"refused": len(refused), "sets": {}, "big": [], "deep": [], "ratio": 0.0,
               "misses": Counter(), "pages": {}}
        for szSet, aCopies in aSets:
            nPairs = nAgree = 0
            for original, copy in aCopies:
                if copy in refused:
                    continue
                res = results.get(str(outputOf[copy]), {"error": "not measured"})
                if "error" in res:
                    report.write(f"{szName}\tnot measured\t{original}\t{res['error']}\n")
                    continue
                nPairs += res["pairs"]
                nAgree += res["agree"]
                row["pages"][copy] = (res["agree"], res["pairs"])
                row["misses"].update(res["misses"])
                fRatio = os.path.getsize(outputOf[copy]) / max(1, os.path.getsize(copy))
                row["ratio"] = max(row["ratio"], fRatio)
                if fRatio > SIZE_BOUND:
                    row["big"].append(original)
                    report.write(f"{szName}\tsize {fRatio:.2f}x\t{original}\n")
                if res["maxLevel"] > res["maxDepth"]:
                    row["deep"].append(original)
                    report.write(f"{szName}\tlevel {res['maxLevel']} > nesting "
                                 f"{res['maxDepth']}\t{original}\n")
            row["sets"][szSet] = (nAgree, nPairs)
        for szMiss, n in row["misses"].most_common(15):
            report.write(f"{szName}\tmiss {n}\t{szMiss}\n")
        nAgree = sum(a for a, _ in row["sets"].values())
        nPairs = sum(p for _, p in row["sets"].values())
        log(f"   score {percent(nAgree, nPairs)} ({nAgree}/{nPairs}), refused {len(refused)}, "
            f"over {SIZE_BOUND}x size {len(row['big'])}, deeper than nesting {len(row['deep'])}, "
            f"largest ratio {row['ratio']:.2f}; most missed: "
            + ", ".join(f"{k} ({n})" for k, n in row["misses"].most_common(5)))
        aRows.append((szName, row))
    report.close()

    # The peers refuse different pages (prettier stops at a stray end tag):
    # a column over the pages every tool measured compares like with like.
    aMeasured = [set(row["pages"]) for _, row in aRows if row is not None]
    common = set.intersection(*aMeasured) if aMeasured else set()
    for _, row in aRows:
        if row is not None:
            row["common"] = (sum(row["pages"][c][0] for c in common),
                             sum(row["pages"][c][1] for c in common))
    aBinaries = args.quillon or [default_quillon()] if "quillon " in " ".join(n for n, _ in aRows) else []
    szTable = table(aRows, aSets, len(common),
                    [f"`{describe_binary(Path(p).resolve())}`" for p in aBinaries])
    print(szTable)
    if args.write:
        write_section(BENCH / "RESULTS.md", "structure_score.py", szTable,
                      "# Benchmark results\n\n")
        log("wrote the table into bench/RESULTS.md")
    log(f"pages behind each count and the pairs most missed: {out / 'report.txt'}; "
        f"{time.time() - tStart:.0f} s")


def percent(nPart, nWhole):
    return f"{100.0 * nPart / nWhole:.1f}%" if nWhole else "-"


def table(aRows, aSets, nCommon, aBinaries):
    r = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                       text=True)
    aVersions = dict(peers.versions())
    nPages = sum(len(a) for _, a in aSets)
    L = [f"{nPages} pages in {len(aSets)} sets ("
         + ", ".join(f"{s} {len(a)}" for s, a in aSets) + "), formatted by each tool with its "
         "defaults. Score: over consecutive output lines that begin with a start tag, the share "
         "whose indentation moves the same way (up, same, down) as element depth in parse5's "
         "tree. No staircase: pages over 1.3x the input's size; pages whose deepest "
         "indentation level is deeper than the deepest element nesting.",
         f"`bench/structure_score.py` on {time.strftime('%Y-%m-%d', time.gmtime())}, "
         f"bench at `{r.stdout.strip() or '?'}`, "
         + "".join(f"quillon at {sz}, " for sz in aBinaries) + f"tidy {aVersions['tidy'].split()[-1]}, "
         f"js-beautify {aVersions['js-beautify']}, prettier {aVersions['prettier']}.", "",
         "| tool | " + " | ".join(s for s, _ in aSets) + " | all | all tools' pages "
         f"({nCommon}) | over 1.3x size | deeper than nesting | largest size ratio | refused |",
         "|---|" + "---|" * (len(aSets) + 6)]
    for szName, row in aRows:
        if row is None:
            L.append(f"| {szName} | not installed |" + " |" * (len(aSets) + 5))
            continue
        nAgree = sum(a for a, _ in row["sets"].values())
        nPairs = sum(p for _, p in row["sets"].values())
        L.append(f"| {szName} | " + " | ".join(percent(*row["sets"][s]) for s, _ in aSets)
                 + f" | {percent(nAgree, nPairs)} | **{percent(*row['common'])}** "
                 f"| {len(row['big'])} | {len(row['deep'])} "
                 f"| {row['ratio']:.2f} | {row['refused']} |")
    L += ["", "Scores over the pages each tool formatted, then over the pages every tool formatted "
          "(the peers refuse some). The pages behind the counts: `OUT/report.txt`."]
    return "\n".join(L) + "\n"


if __name__ == "__main__":
    main()
