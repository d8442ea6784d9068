#!/usr/bin/env python3
"""Measures how many long lines each tool leaves: the share of output lines
longer than 200 characters once their indentation is taken off, pooled over
every page of a set, for the input itself, quillon with each --args (by
default the html layout without a width and with the files form's default
width, 120), js-beautify and prettier with their defaults. Each quillon
output is formatted again, and the pages whose second run changes anything
are counted.

  bench/long_lines.py FOLDER... [--quillon PATH] [--args "2 H H H html,w120"]...
                      [--tools input,quillon,js-beautify,prettier] [--out DIR] [--write]

Each FOLDER is one set of pages (bench/corpora.py lays out such sets;
tests/render/pages is one too). Prints a Markdown table; --write puts it into
bench/RESULTS.md between this script's markers. Characters are UTF-8's (a
byte that is not a continuation byte); the indentation is the spaces and tabs
that begin the line."""

import argparse
import os
import re
import shlex
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import formatters as peers  # noqa: E402
from render_check import format_argv, format_node  # noqa: E402
from run import write_section  # noqa: E402

BENCH = peers.BENCH
ROOT = BENCH.parent
LONG = 200
QUILLON_ARGS = ["2 H H H html", "2 H H H html,w120"]
PEER_TOOLS = ("js-beautify", "prettier")


def log(szText):
    peers.log(szText)


def default_quillon():
    for szBuild in ("build-release", "build"):
        path = ROOT / szBuild / "quillon"
        if path.exists():
            return path
    return ROOT / "build-release" / "quillon"


# Elements whose lines no formatter may change, read with a regular
# expression: good enough to tell such lines apart in a count, not a parser.
KEPT_OPEN = re.compile(rb"<(pre|listing|xmp|textarea|script|style|plaintext)[\s>/]", re.I)
KEPT_CLOSE = re.compile(rb"</(pre|listing|xmp|textarea|script|style)\s*>", re.I)


def count_lines(data):
    """[lines, long lines, lines outside kept elements, long lines there]: a
    line is long past LONG characters without its indentation; it is inside
    a kept element (pre, script, style, textarea, ...) when one is open where
    it begins or it begins with one's start tag."""
    aCounts = [0, 0, 0, 0]
    nDepth = 0
    aLines = data.split(b"\n")
    if data.endswith(b"\n"):
        aLines.pop()  # the empty piece behind the last line end
    for szLine in aLines:
        szText = szLine.lstrip(b" \t").rstrip(b"\r")
        bKept = nDepth > 0 or KEPT_OPEN.match(szText) is not None
        # Only counting is worth doing on lines that could be long.
        bLong = len(szText) > LONG and sum(1 for c in szText if c & 0xC0 != 0x80) > LONG
        aCounts[0] += 1
        aCounts[1] += bLong
        if not bKept:
            aCounts[2] += 1
            aCounts[3] += bLong
        if b"<" in szText:
            nDepth = max(0, nDepth + len(KEPT_OPEN.findall(szText)) -
                         len(KEPT_CLOSE.findall(szText)))
    return aCounts


def pages_in(folder):
    return sorted(p for p in folder.rglob("*")
                  if p.suffix.lower() in (".html", ".htm") and p.is_file() and not p.is_symlink())


def measure(szTool, recipe, aPages, folder, work):
    """{lines, long, pages, refused, unsettled} for one tool on one set."""
    dOut = work / szTool.replace(" ", "_").replace(",", "_")
    shutil.rmtree(dOut, ignore_errors=True)
    dOut.mkdir(parents=True)
    aJobs = [(p, dOut / f"{i}.html") for i, p in enumerate(aPages)]
    if szTool == "input":
        aRefused = set()
        aOutputs = [(p, p) for p in aPages]
    elif recipe[0] == "argv":
        aRefused = format_argv(recipe[1], {0}, aJobs)
        aOutputs = [(a, b) for a, b in aJobs if a not in aRefused]
    else:
        aRefused = format_node(recipe[1], aJobs, dOut)
        aOutputs = [(a, b) for a, b in aJobs if a not in aRefused]
    aCounts = [0, 0, 0, 0]
    for _, out in aOutputs:
        aCounts = [a + b for a, b in zip(aCounts, count_lines(Path(out).read_bytes()))]
    nUnsettled = None
    if recipe and recipe[0] == "argv":
        aAgain = [(Path(b), Path(f"{b}.again")) for _, b in aOutputs]
        format_argv(recipe[1], {0}, aAgain)
        nUnsettled = sum(1 for a, b in aAgain if a.read_bytes() != b.read_bytes())
    return {"lines": aCounts[0], "long": aCounts[1], "outside": aCounts[2],
            "long outside": aCounts[3], "pages": len(aOutputs), "refused": len(aRefused),
            "unsettled": nUnsettled}


def percent(nPart, nWhole):
    return f"{100.0 * nPart / nWhole:.2f}%" if nWhole else "-"


def table(aSets, aTools, results, szQuillon):
    aHead = ["set", "pages"] + aTools
    aRows = ["| " + " | ".join(aHead) + " |", "|" + "---|" * len(aHead)]
    totals = {t: [0, 0] for t in aTools}
    for szSet, nPages in aSets:
        aCells = [szSet, str(nPages)]
        for szTool in aTools:
            r = results.get((szSet, szTool))
            if r is None:
                aCells.append("-")
                continue
            totals[szTool][0] += r["long"]
            totals[szTool][1] += r["lines"]
            szCell = f"{percent(r['long'], r['lines'])} ({r['long']} of {r['lines']})"
            if r["refused"]:
                szCell += f", {r['refused']} refused"
            if r["unsettled"]:
                szCell += f", **{r['unsettled']} unsettled**"
            aCells.append(szCell)
        aRows.append("| " + " | ".join(aCells) + " |")
    aRows.append("| all | " + str(sum(n for _, n in aSets)) + " | " +
                 " | ".join(percent(*totals[t]) for t in aTools) + " |")
    # The same lines without those inside pre, script, style and textarea.
    aRows += ["", "Outside pre, script, style and textarea:", "",
              "| set | " + " | ".join(aTools) + " |", "|" + "---|" * (len(aTools) + 1)]
    outside = {t: [0, 0] for t in aTools}
    for szSet, _ in aSets:
        aCells = [szSet]
        for szTool in aTools:
            r = results.get((szSet, szTool))
            if r is None:
                aCells.append("-")
                continue
            outside[szTool][0] += r["long outside"]
            outside[szTool][1] += r["outside"]
            aCells.append(f"{percent(r['long outside'], r['outside'])} "
                          f"({r['long outside']} of {r['outside']})")
        aRows.append("| " + " | ".join(aCells) + " |")
    aRows.append("| all | " + " | ".join(percent(*outside[t]) for t in aTools) + " |")
    szNote = (f"\nShare of output lines longer than {LONG} characters without their "
              "indentation, pooled over each set's pages (lines in all). quillon "
              f"({szQuillon}) with each row's arguments, every output formatted twice: "
              "unsettled counts the pages whose second run changed anything (none "
              "shown: none). The peers run with their defaults; a page a peer refuses "
              "is left out of its share. Written by `bench/long_lines.py`.\n")
    return "\n".join(aRows) + "\n" + szNote


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", metavar="FOLDER")
    parser.add_argument("--quillon", help="the binary (default: build-release/quillon or build/quillon)")
    parser.add_argument("--args", action="append",
                        help=f"quillon's arguments for a column, repeatable (default: "
                        f"{' and '.join(repr(a) for a in QUILLON_ARGS)})")
    parser.add_argument("--tools", help="comma-separated: input,quillon,js-beautify,prettier "
                        "(default all)")
    parser.add_argument("--out", help="scratch folder (default bench/out/long_lines)")
    parser.add_argument("--write", action="store_true", help="write the table into bench/RESULTS.md")
    args = parser.parse_args()
    quillon = Path(args.quillon or default_quillon()).resolve()
    if not quillon.exists():
        sys.exit(f"long_lines.py: no quillon at {quillon}; build it or pass --quillon")
    aWanted = args.tools.split(",") if args.tools else ["input", "quillon", *PEER_TOOLS]
    if any(t in PEER_TOOLS for t in aWanted):
        peers.install([], True)
    recipes = {}
    if "input" in aWanted:
        recipes["input"] = None
    if "quillon" in aWanted:
        for a in args.args or QUILLON_ARGS:
            recipes[f"quillon {a}"] = ("argv", (str(quillon), *shlex.split(a)))
    for szPeer in PEER_TOOLS:
        if szPeer in aWanted and (BENCH / "peers" / "node_modules" / szPeer).exists():
            recipes[szPeer] = ("node", szPeer)
    work = Path(args.out).resolve() if args.out else BENCH / "out" / "long_lines"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    results = {}
    aSets = []
    for szFolder in args.folders:
        folder = Path(szFolder).resolve()
        szSet = folder.name if folder.name != "pages" else f"{folder.parent.name}/pages"
        aPages = pages_in(folder)
        aSets.append((szSet, len(aPages)))
        for szTool, recipe in recipes.items():
            t0 = time.monotonic()
            results[(szSet, szTool)] = measure(szTool, recipe, aPages, folder, work / szSet)
            log(f"   {szSet}: {szTool}: {results[(szSet, szTool)]} "
                f"({time.monotonic() - t0:.1f} s)")
    szTable = table(aSets, list(recipes), results, os.path.relpath(quillon, ROOT))
    print(szTable)
    if args.write:
        write_section(BENCH / "RESULTS.md", "long_lines",
                      "## Long lines\n\n" + szTable, "# Benchmark results\n")
    unsettled = [k for k, r in results.items() if r["unsettled"]]
    return 1 if unsettled else 0


if __name__ == "__main__":
    sys.exit(main())
