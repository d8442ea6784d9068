#!/usr/bin/env python3
"""Times quillon beside two floors and three other formatters, checks that
every run wrote complete output, and writes its part of bench/RESULTS.md.
bench/README.md says what is measured and why.

  bench/run.py [--smoke] [--quillon PATH] [--out DIR] [--only INPUTS] [--allow-dirty]

Everything it makes (inputs, builds, outputs) goes to the scratch folder
(bench/out by default), which git ignores. The peers and the tools it needs
are installed when missing (bench/formatters.py), except in the smoke run, which
needs none of them.

The tools and the inputs are the two tables below: a new tool or input is one
line there."""

import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import formatters as peers  # noqa: E402

BENCH = peers.BENCH
ROOT = BENCH.parent
KIB = 1024
MIB = 1024 * KIB


# ---------------------------------------------------------------- the tools

@dataclass(frozen=True)
class Tool:
    name: str
    argv: tuple  # {quillon}, {bin} and {sizes} are filled in per run
    kind: str    # quillon | floor | peer
    ok: frozenset = frozenset({0})  # exit statuses that mean "written"
    what: str = ""


TOOLS = [
    Tool("quillon", ("{quillon}", "2", "D", "D", "D"), "quillon",
         what="the filter as editors call it"),
    Tool("quillon-html", ("{quillon}", "2", "H", "H", "H", "html"), "quillon",
         what="the html layout with HTML's own lists, the default of the files form"),
    Tool("floor_copy", ("{bin}/floor_copy",), "floor",
         what="getline + fwrite: no line filter is faster; the floor for pages and streams"),
    Tool("floor_memchr", ("{bin}/floor_memchr",), "floor",
         what="large reads, memchr for each line end, writes of 64 KiB: the cheapest line filter"),
    Tool("floor_replay", ("{bin}/floor_replay", "{sizes}"), "floor",
         what="reads the input, then makes quillon's own write calls from a filled buffer"),
] + [Tool(szName, argv, "peer", frozenset(ok)) for szName, (argv, ok) in peers.FORMATTERS.items()]
TOOL = {t.name: t for t in TOOLS}

PEERS = tuple(peers.FORMATTERS)
FLOORS = ("quillon", "quillon-html", "floor_copy", "floor_memchr", "floor_replay")


# --------------------------------------------------------------- the inputs

@dataclass(frozen=True)
class Input:
    name: str
    make: str    # a maker below: pages, balanced, concat, minified, nested, page_near
    size: int    # bytes (a budget for the page sets, a target for one page)
    smoke: int   # the same in the smoke run; 0: left out of it
    per_page: bool  # one process per page (a document at a time), else one stream
    tools: tuple
    what: str


INPUTS = [
    Input("pages", "pages", 20 * MIB, 256 * KIB, True, ("quillon", "quillon-html", "floor_copy"),
          "real pages as documents: each page of the corpus formatted alone, one process a page"),
    Input("pages-512K", "pages", 512 * KIB, 0, True, ("quillon", "floor_copy") + PEERS,
          "the first pages of the corpus up to 512 KiB, one process a page, with the peers"),
    Input("stream", "balanced", 20 * MIB, 256 * KIB, False, FLOORS + ("tidy",),
          "real pages as one stream: pages that end at the level they start at, each "
          "already formatted by quillon alone, concatenated"),
    Input("concat", "concat", 20 * MIB, 256 * KIB, False, FLOORS,
          "the raw pages concatenated into one document: tags left open on one page indent "
          "all later ones, so the indentation piles up (a stress input, no real document)"),
    Input("minified", "minified", 20 * MIB, 256 * KIB, False, FLOORS + ("tidy",),
          "the raw pages, each on one line"),
    Input("nested-8M", "nested", 8 * MIB, 128 * KIB, False, FLOORS,
          "one generated line, deep irregular nesting"),
    Input("nested-16M", "nested", 16 * MIB, 256 * KIB, False, FLOORS,
          "the same generator, twice as long"),
    Input("page-5K", "page_near", 5000, 5000, False, ("quillon", "floor_copy") + PEERS,
          "editor-sized: the corpus page closest to 5 KB, process start included"),
    Input("page-50K", "page_near", 50000, 50000, False, ("quillon", "floor_copy") + PEERS,
          "editor-sized: the corpus page closest to 50 KB, process start included"),
]

# The real-HTML corpus is read from these folders only: anything installed
# later (a peer, a compiler) adds HTML docs of its own and would change it.
# These are the HTML doc folders the Debian 12 image of this machine kind has.
DOC_DIRS = """adduser base-passwd bc bzip2 fontconfig fp-compiler gcc-12-base libexpat1-dev
  libffi8 libjs-underscore libjson-c5 libxslt1-dev nettle-dev ninja-build nodejs python3
  shared-mime-info time valgrind xtrans-dev zlib1g-dev""".split()
DOC_ROOTS = [Path("/usr/share/doc") / d for d in DOC_DIRS] + [Path("/usr/share/gtk-doc/html")]

# Targets: (input, tool, reference, limit, what). The measured value is
# tool's median CPU time over reference's; the wall-time ratio is shown beside.
TARGETS = [
    ("stream", "quillon", "floor_copy", 1.5, "real pages as one stream, within 1.5 x a buffered copy"),
    ("pages", "quillon", "floor_copy", 1.5, "real pages one by one, within 1.5 x a buffered copy"),
    ("concat", "quillon", "floor_replay", 1.5, "piled-up indentation, within 1.5 x replaying its writes"),
    ("minified", "quillon", "floor_replay", 1.5, "one line a page, within 1.5 x replaying its writes"),
    ("nested-8M", "quillon", "floor_replay", 1.5, "within 1.5 x replaying its writes"),
    ("nested-16M", "quillon", "floor_replay", 1.5, "within 1.5 x replaying its writes"),
    ("stream", "quillon-html", "floor_copy", 1.0, "the html layout on real pages, no slower than a buffered copy"),
    ("stream", "quillon-html", "floor_memchr", 2.5, "the html layout on real pages, within 2.5 x the cheapest line filter"),
    ("stream", "quillon-html", "quillon", 1.3, "the html layout within 1.3 x the default layout"),
    ("minified", "quillon-html", "quillon", 1.3, "the html layout within 1.3 x the default layout"),
    ("stream", "tidy", "quillon", 30, "tidy takes >= 30 x quillon's time"),
    ("pages-512K", "js-beautify", "quillon", 100, "js-beautify takes >= 100 x quillon's time"),
]

# Targets on the instructions callgrind counts (instructions per input byte,
# first 4 MiB of each one-stream input): (input, tool, limit, what). They do
# not depend on what the neighbours on a shared machine are doing.
INSTRUCTION_TARGETS = [
    ("stream", "quillon", 8, "the default layout on real pages as one stream"),
] + [(szInput, "quillon-html", 12, "the html layout, on every shape")
     for szInput in ("stream", "concat", "minified", "nested-8M", "nested-16M")]

QUIET_SECONDS = {"full": 20.0, "smoke": 1.0}  # timing budget per input
MAX_ROUNDS = {"full": 21, "smoke": 5}
TIMEOUT = {"full": 900, "smoke": 60}


# ------------------------------------------------------------- machinery

def log(szText):
    peers.log(szText)


@dataclass
class Proc:
    status: int
    wall: float
    cpu: float


def spawn(argv, pathIn, fdOut, fdErr, nTimeout):
    """Runs argv with its standard streams set, and measures it from the
    parent: wall time from spawn to exit, user + system CPU from wait4. A
    run past nTimeout seconds is killed with its process group."""
    fdIn = os.open(pathIn, os.O_RDONLY)
    try:
        aActions = [(os.POSIX_SPAWN_DUP2, fdIn, 0), (os.POSIX_SPAWN_DUP2, fdOut, 1),
                    (os.POSIX_SPAWN_DUP2, fdErr, 2)]
        t0 = time.perf_counter()
        nPid = os.posix_spawn(argv[0], argv, os.environ, file_actions=aActions, setpgroup=0)
        timer = threading.Timer(nTimeout, lambda: os.killpg(nPid, signal.SIGKILL))
        timer.start()
        _, nStatus, usage = os.wait4(nPid, 0)
        fWall = time.perf_counter() - t0
        timer.cancel()
    finally:
        os.close(fdIn)
    return Proc(os.waitstatus_to_exitcode(nStatus), fWall, usage.ru_utime + usage.ru_stime)


class Drain:
    """A pipe read to its end by cat, as an editor reads the filter's output:
    writing into a pipe costs what writing to /dev/null would hide."""

    def __enter__(self):
        fdRead, self.fd = os.pipe()
        self.proc = subprocess.Popen(["cat"], stdin=fdRead, stdout=subprocess.DEVNULL)
        os.close(fdRead)
        return self

    def __exit__(self, *_):
        os.close(self.fd)
        self.proc.wait()


def strip_blanks(data):
    return data.translate(None, b" \t\r\n")


def median(a):
    return statistics.median(a) if a else None


class Bench:
    def __init__(self, args):
        self.mode = "smoke" if args.smoke else "full"
        self.out = Path(args.out).resolve() if args.out else BENCH / "out"
        self.bin = self.out / "bin"
        self.inputs = self.out / "inputs"
        self.runs = self.out / "runs"
        self.quillon = str(Path(args.quillon).resolve()) if args.quillon else None
        self.allow_dirty = args.allow_dirty
        self.only = set(args.only.split(",")) if args.only else None
        self.baseline = str(Path(args.baseline).resolve()) if args.baseline else None
        if self.baseline:
            TOOL["baseline"] = Tool("baseline", (self.baseline,) + TOOL["quillon"].argv[1:],
                                    "quillon", what=f"quillon built elsewhere: {self.baseline}")
            TOOL["baseline-html"] = Tool(
                "baseline-html", (self.baseline,) + TOOL["quillon-html"].argv[1:], "quillon",
                what=f"the html layout of quillon built elsewhere: {self.baseline}")
        self.corpus = []        # (path, bytes) in order
        self.files = {}         # input name -> list of page files (one for a stream)
        self.results = {}       # input name -> tool -> dict
        self.sizes = {}         # input name -> file of quillon's write sizes
        self.start = time.time()
        self.load_start = open("/proc/loadavg").read().split()[:3]
        self.commands = []
        self.counts = {}        # input name -> tool -> instructions per byte

    # ---- setup

    def prepare(self):
        self.out.mkdir(parents=True, exist_ok=True)
        if self.mode == "full":
            peers.install(["tidy", "strace"], bNpm=True)
        if not self.quillon:
            log(f"== building quillon (Release) in {self.out / 'build'}")
            subprocess.run(["cmake", "-S", ROOT, "--preset", "release", "-B", self.out / "build"],
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", self.out / "build", "-j2", "--target", "quillon"],
                           check=True, stdout=subprocess.DEVNULL)
            self.quillon = str(self.out / "build" / "quillon")
        self.bin.mkdir(exist_ok=True)
        for szName in ("floor_copy", "floor_memchr", "floor_replay", "peak_rss"):
            subprocess.run(["cc", "-O2", "-std=c11", "-Wall", "-Wextra", "-o", self.bin / szName,
                            BENCH / f"{szName}.c"], check=True)
        subprocess.run(["cc", "-O2", "-std=c11", "-Wall", "-Wextra", "-o", self.bin / "gen_nested",
                        BENCH / "gen_nested.c", BENCH / "nested_line.c"], check=True)

    def argv(self, tool, szInput):
        aWords = [w.format(quillon=self.quillon, bin=self.bin, sizes=self.sizes.get(szInput, ""))
                  for w in tool.argv]
        aWords[0] = shutil.which(aWords[0]) or aWords[0]
        return aWords

    def available(self, tool, szInput):
        if tool.kind == "peer":
            return self.mode == "full" and peers.available(tool.name)
        if tool.name == "floor_replay":
            return szInput in self.sizes
        return True

    # ---- inputs

    def read_corpus(self):
        aFiles = []
        for root in DOC_ROOTS:
            if root.is_dir():
                aFiles += [p for p in root.rglob("*") if p.suffix in (".html", ".htm")
                           and p.is_file() and not p.is_symlink()]
        # Byte order of the paths, as sort(1) in the C locale.
        self.corpus = [(p, p.stat().st_size) for p in sorted(aFiles, key=lambda p: bytes(p))]

    def pages(self, nBudget):
        """Whole pages in corpus order up to nBudget bytes: a cut inside a tag
        would make strict parsers fail on the cut rather than on the page."""
        aPages, nUsed = [], 0
        for path, nSize in self.corpus:
            if nSize == 0:
                continue
            if nUsed + nSize > nBudget:
                break
            aPages.append(path)
            nUsed += nSize
        if nUsed < nBudget // 2:
            if self.mode == "full":
                sys.exit(f"run.py: only {nUsed} bytes of HTML pages in the corpus folders")
            return self.generated_pages(nBudget)
        return aPages

    def generated_pages(self, nBudget):
        # A machine without the docs (a smoke run on a bare machine).
        folder = self.inputs / "generated-pages"
        folder.mkdir(exist_ok=True)
        aPages = []
        for i in range(8):
            path = folder / f"page{i}.html"
            with open(path, "wb") as f:
                subprocess.run([self.bin / "gen_nested", str(nBudget // 8), str(i + 1), "lines"],
                               stdout=f, check=True)
            aPages.append(path)
        return aPages

    def format_alone(self, path):
        return subprocess.run([self.quillon, "2", "D", "D", "D"], stdin=open(path, "rb"),
                              capture_output=True, check=True).stdout

    def make_input(self, inp):
        nSize = inp.size if self.mode == "full" else inp.smoke
        target = self.inputs / f"{inp.name}.html"
        if inp.make == "pages":
            self.files[inp.name] = self.pages(nSize)
            return
        if inp.make == "page_near":
            aPages = [p for p, n in self.corpus if n > 0] or self.pages(nSize)
            self.files[inp.name] = [min(aPages, key=lambda p: abs(p.stat().st_size - nSize))]
            return
        with open(target, "wb") as f:
            if inp.make == "concat":
                for p in self.pages(nSize):
                    f.write(p.read_bytes())
            elif inp.make == "minified":
                for p in self.pages(nSize):
                    f.write(p.read_bytes().replace(b"\r", b" ").replace(b"\n", b" ") + b"\n")
            elif inp.make == "balanced":
                # Probe lines after the page show the level it ends at: the
                # <div> is unindented and the probe one unit in only at level
                # 0. Pages that end deeper or shallower would shift the next
                # page, and the stream would no longer be pages as they are.
                for p, _ in self.corpus:
                    data = p.read_bytes()
                    if not data or f.tell() + len(data) > nSize:
                        continue
                    if not data.endswith(b"\n"):
                        data += b"\n"
                    if self.format_alone_bytes(data + b"<div>\n\x01probe\n").endswith(
                            b"\n<div>\n  \x01probe\n"):
                        f.write(self.format_alone_bytes(data))
                    if f.tell() > nSize * 0.98:
                        break
            elif inp.make == "nested":
                subprocess.run([self.bin / "gen_nested", str(nSize)], stdout=f, check=True)
        self.files[inp.name] = [target]

    def format_alone_bytes(self, data):
        return subprocess.run([self.quillon, "2", "D", "D", "D"], input=data,
                              capture_output=True, check=True).stdout

    # ---- measuring

    def check_run(self, tool, szInput):
        """One untimed run on each page: status, completeness, output size,
        peak memory; the output of a stream is kept for the write trace."""
        aFiles = self.files[szInput]
        res = {"status": set(), "complete": True, "read": 0, "written": 0, "rss": 0,
               "refused": 0, "seconds": 0.0, "note": ""}
        pathOut = self.runs / f"{szInput}.{tool.name}.out"
        pathErr = self.runs / f"{szInput}.{tool.name}.err"
        pathRss = self.runs / "rss"
        for pathIn in aFiles:
            with open(pathOut, "wb") as fOut, open(pathErr, "ab") as fErr:
                p = spawn([str(self.bin / "peak_rss"), str(pathRss)] + self.argv(tool, szInput),
                          pathIn, fOut.fileno(), fErr.fileno(), TIMEOUT[self.mode])
            res["seconds"] += p.wall
            if pathRss.exists():
                res["rss"] = max(res["rss"], int(pathRss.read_text()))
                pathRss.unlink()
            res["status"].add(p.status)
            dataIn, dataOut = Path(pathIn).read_bytes(), pathOut.read_bytes()
            res["read"] += len(dataIn)
            res["written"] += len(dataOut)
            if p.status in (-signal.SIGKILL, 128 + signal.SIGKILL):
                res["note"] = f"timed out after {TIMEOUT[self.mode]} s"
            if p.status not in tool.ok:
                res["refused"] += 1
                continue
            if tool.kind == "quillon":
                bComplete = strip_blanks(dataIn) == strip_blanks(dataOut)
            elif tool.name in ("floor_copy", "floor_memchr"):
                bComplete = dataIn == dataOut
            elif tool.name == "floor_replay":
                bComplete = len(dataOut) == self.results[szInput]["quillon"]["written"]
            else:
                bComplete = len(dataOut) > 0
            res["complete"] &= bComplete
        if res["refused"]:
            szErr = next((l.strip() for l in pathErr.read_text(errors="replace").splitlines()
                          if l.strip()), "")[:100]
            res["note"] = res["note"] or (
                f"refused {res['refused']} of {len(aFiles)} pages" if len(aFiles) > 1
                else f"exit status {sorted(res['status'])}") + (f": {szErr}" if szErr else "")
        pathOut.unlink()
        return res

    def count_writes(self, tool, szInput):
        """Write calls to standard output of a stream run, from strace; for
        quillon also their sizes, which floor_replay makes again."""
        if not peers.have("strace") or len(self.files[szInput]) != 1:
            return None
        pathTrace = self.runs / f"{szInput}.{tool.name}.strace"
        with open(self.files[szInput][0], "rb") as fIn:
            subprocess.run(["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-s", "0",
                            "-o", pathTrace] + self.argv(tool, szInput), stdin=fIn,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        aSizes = [int(m.group(1)) for m in
                  re.finditer(r"^write\(1, .*\)\s+= (\d+)$", pathTrace.read_text(), re.M)]
        if tool.name == "quillon":
            self.sizes[szInput] = self.runs / f"{szInput}.quillon.sizes"
            self.sizes[szInput].write_text("".join(f"{n}\n" for n in aSizes))
        pathTrace.unlink()
        return len(aSizes)

    def time_tools(self, szInput, aTools, seconds):
        """All tools on one input in rounds, each round in a rotated order, so
        that they share the machine's state; every process writes into the
        same drained pipe. The peers, which take seconds where quillon takes
        milliseconds, sit out the rounds past their own share of the budget,
        so that the fast tools still get many rounds."""
        def rounds(aGroup):
            fRound = sum(seconds[t.name] for t in aGroup)
            return max(3, min(MAX_ROUNDS[self.mode], int(QUIET_SECONDS[self.mode] / max(fRound, 1e-3))))
        nFast = rounds([t for t in aTools if t.kind != "peer"])
        nSlow = rounds([t for t in aTools if t.kind == "peer"])
        samples = {t.name: {"wall": [], "cpu": [], "bad": set()} for t in aTools}
        with Drain() as drain, open(os.devnull, "wb") as fNull:
            for nRound in range(max(nFast, nSlow)):
                for i in range(len(aTools)):
                    tool = aTools[(i + nRound) % len(aTools)]
                    if nRound >= (nSlow if tool.kind == "peer" else nFast):
                        continue
                    fWall = fCpu = 0.0
                    for pathIn in self.files[szInput]:
                        p = spawn(self.argv(tool, szInput), pathIn, drain.fd, fNull.fileno(),
                                  TIMEOUT[self.mode])
                        fWall += p.wall
                        fCpu += p.cpu
                        if p.status not in tool.ok and len(self.files[szInput]) == 1:
                            samples[tool.name]["bad"].add(p.status)
                    samples[tool.name]["wall"].append(fWall)
                    samples[tool.name]["cpu"].append(fCpu)
        self.commands.append((szInput, nFast, nSlow if any(t.kind == "peer" for t in aTools) else None))
        return samples

    def bench_input(self, inp):
        aFiles = self.files[inp.name]
        nBytes = sum(Path(p).stat().st_size for p in aFiles)
        log(f"-- {inp.name}: {len(aFiles)} file(s), {nBytes} bytes")
        rows = self.results[inp.name] = {}
        aTimed, seconds = [], {}
        aTools = inp.tools
        if self.baseline:
            aTools += tuple(szOld for szOld, szNew in (("baseline", "quillon"),
                                                       ("baseline-html", "quillon-html"))
                            if szNew in inp.tools)
        for szTool in aTools:
            tool = TOOL[szTool]
            if not self.available(tool, inp.name):
                if self.mode == "full" or tool.kind != "peer":
                    rows[szTool] = {"note": "not available" if tool.kind == "peer"
                                    else "no write sizes (strace missing)"}
                continue
            res = self.check_run(tool, inp.name)
            rows[szTool] = res
            if tool.kind != "peer" and not inp.per_page:
                res["writes"] = self.count_writes(tool, inp.name)
            log(f"   {szTool}: exit {sorted(res['status'])}, complete: {res['complete']}, "
                f"{res['seconds']:.3f} s, max RSS {res['rss']} KiB")
            # A peer that refuses some pages is still timed over all of them:
            # that is what a user running it page by page would wait for.
            bRuns = res["complete"] and (res["refused"] == 0 or
                                         (inp.per_page and res["refused"] < len(aFiles)))
            if bRuns and not res["note"].startswith("timed out"):
                aTimed.append(tool)
                seconds[szTool] = res["seconds"]
            elif not res["note"]:
                res["note"] = "output incomplete"
        if aTimed:
            for szTool, s in self.time_tools(inp.name, aTimed, seconds).items():
                rows[szTool].update(wall=median(s["wall"]), cpu=median(s["cpu"]),
                                    wall_min=min(s["wall"]), wall_max=max(s["wall"]),
                                    rounds=len(s["wall"]))
                if s["bad"]:
                    rows[szTool]["note"] = f"timed runs exited with {sorted(s['bad'])}"
                log(f"   {szTool}: median wall {rows[szTool]['wall']:.4f} s, CPU "
                    f"{rows[szTool]['cpu']:.4f} s ({len(s['wall'])} rounds)")

    # Instructions per input byte: what the CPU time comes from, without the
    # neighbours' noise. Counted by callgrind on the first 4 MiB of each
    # one-stream input, for the two layouts (and the baseline's, when given)
    # and the two copying floors. The layouts' output is counted too: where
    # the default layout's levels pile up (concat) its output is many times
    # its input, and its work is measured per byte written.
    INSTRUCTION_TOOLS = ("quillon", "quillon-html", "floor_copy", "floor_memchr")
    INSTRUCTION_BYTES = 4 * MIB

    def instruction_tools(self):
        aTools = list(self.INSTRUCTION_TOOLS)
        if self.baseline:
            aTools[1:1] = ["baseline"]
            aTools[3:3] = ["baseline-html"]
        return aTools

    def instructions(self, aInputs):
        if not shutil.which("valgrind"):
            log("valgrind is missing: the instruction counts are left out")
            return {}
        log("== instructions per input byte (callgrind, first 4 MiB of each stream)")
        counts = {}
        pathOut = self.runs / "instructions.out"
        for inp in aInputs:
            if inp.per_page or inp.make == "page_near" or inp.name not in self.results:
                continue
            data = Path(self.files[inp.name][0]).read_bytes()[:self.INSTRUCTION_BYTES]
            path = self.inputs / f"{inp.name}.head.html"
            path.write_bytes(data)
            row = counts[inp.name] = {"bytes": len(data)}
            for szTool in self.instruction_tools():
                argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                        *self.argv(TOOL[szTool], inp.name)]
                with open(path, "rb") as fIn, open(pathOut, "wb") as fOut:
                    r = subprocess.run(argv, stdin=fIn, stdout=fOut, stderr=subprocess.PIPE,
                                       text=True)
                m = re.search(r"refs:\s*([\d,]+)", r.stderr)
                if m:
                    nInstructions = int(m.group(1).replace(",", ""))
                    row[szTool] = nInstructions / len(data)
                    nWritten = pathOut.stat().st_size
                    if nWritten:
                        row[szTool + " per output byte"] = nInstructions / nWritten
            pathOut.unlink(missing_ok=True)
            log(f"   {inp.name}: " + ", ".join(f"{t} {fmt(row.get(t), 2)}"
                                              for t in self.instruction_tools()))
        return counts

    def engine_bench(self):
        folder = self.out / "build-micro"
        with open(self.out / "build-micro.log", "wb") as fLog:
            bBuilt = subprocess.run(["cmake", "-S", ROOT, "--preset", "bench", "-B", folder],
                                    stdout=fLog, stderr=fLog).returncode == 0 and \
                subprocess.run(["cmake", "--build", folder, "-j2", "--target", "engine_bench"],
                               stdout=fLog, stderr=fLog).returncode == 0
        if not bBuilt:
            log(f"engine_bench not built (see {self.out / 'build-micro.log'}); its table is left out")
            return None
        log("== engine_bench (3 repetitions, medians)")
        pathJson = self.runs / "engine_bench.json"
        subprocess.run([folder / "bench" / "engine_bench", "--benchmark_repetitions=3",
                        "--benchmark_report_aggregates_only=true", "--benchmark_out_format=json",
                        f"--benchmark_out={pathJson}"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return json.loads(pathJson.read_text()) if pathJson.exists() else None

    # ---- verdicts and the report

    def value(self, szInput, szTool, szKey):
        return self.results.get(szInput, {}).get(szTool, {}).get(szKey)

    def ratio(self, szInput, szTool, szRef, szKey):
        a, b = self.value(szInput, szTool, szKey), self.value(szInput, szRef, szKey)
        return a / b if a is not None and b else None

    def verdicts(self):
        aRows = []
        for szInput, szTool, szRef, fLimit, szWhat in TARGETS:
            if szInput not in self.results:
                continue
            fWall = self.ratio(szInput, szTool, szRef, "wall")
            fCpu = self.ratio(szInput, szTool, szRef, "cpu")
            if fCpu is None and self.mode == "smoke":
                continue  # a peer: the smoke run has none
            bAtLeast = TOOL[szTool].kind == "peer"
            # Judged on CPU time: on a shared machine the wall time of a
            # short run says more about the neighbours than about the tool.
            bPass = fCpu is not None and (fCpu >= fLimit if bAtLeast else fCpu <= fLimit)
            aRows.append(("PASS" if bPass else "MISS", f"{szInput}: {szTool} / {szRef}",
                          fWall, fCpu, (">= " if bAtLeast else "<= ") + f"{fLimit:g}", szWhat))
        return aRows

    def instruction_verdicts(self):
        """Rows (verdict, check, value, limit, what) for the targets on
        instruction counts; with a baseline, also the default layout's
        instructions per output byte on concat against the baseline's."""
        aRows = []
        aTargets = list(INSTRUCTION_TARGETS)
        for szInput, szTool, fLimit, szWhat in aTargets:
            fValue = self.counts.get(szInput, {}).get(szTool)
            if fValue is None:
                continue
            aRows.append(("PASS" if fValue <= fLimit else "MISS",
                          f"{szInput}: {szTool} instructions / input byte", fValue, f"<= {fLimit:g}",
                          szWhat))
        row = self.counts.get("concat", {})
        fNew, fOld = row.get("quillon per output byte"), row.get("baseline per output byte")
        if fNew is not None and fOld is not None:
            aRows.append(("PASS" if fNew <= fOld else "MISS",
                          "concat: quillon instructions / output byte", fNew, f"<= {fOld:.2f}",
                          "the default layout, whose output is many times its input here, "
                          "no dearer per byte written than the baseline"))
        return aRows

    def quillon_ok(self):
        return all(r.get("quillon", {}).get("complete") and r["quillon"]["status"] == {0}
                   for r in self.results.values())

    def commit(self):
        def git(*a):
            r = subprocess.run(["git", "-C", ROOT, *a], capture_output=True, text=True)
            return r.stdout.strip() if r.returncode == 0 else ""
        szDirty = git("status", "--porcelain", "--", ".", ":!bench/RESULTS.md", ":!README.md")
        return git("rev-parse", "--short", "HEAD") or "?", szDirty

    def report(self, aVerdicts, aCounted, micro):
        szCommit, szDirty = self.commit()
        szVersion = subprocess.run([self.quillon, "--version"], capture_output=True,
                                   text=True).stdout.strip()
        fRun = time.time() - self.start
        L = []
        L += [f"Written by `bench/run.py` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; "
              f"the whole run took {fRun:.0f} s (building, making the inputs, checking and timing).",
              f"Measured: quillon at commit `{szCommit}`"
              + (" with local changes" if szDirty else "") + f" ({szVersion}), "
              + ("built by the run" if str(self.quillon).startswith(str(self.out)) else
                 f"the binary given with `--quillon`") + ".", ""]
        L += ["All figures are of the machine below, and so are the ratios: tools that mostly wait",
              "for system calls and tools that mostly compute scale differently from one machine to",
              "the next. Wall is the median time from starting the process to its exit, CPU the",
              "median user + system time of the same runs; every tool on an input is timed in the",
              "same rounds, in turns, writing into a pipe that `cat` empties, as an editor reads it.",
              "For the page sets a time is the sum over all pages, one process a page.", ""]
        L += ["## Targets", "", "Judged on the ratio of CPU times; the ratio of wall times is beside it.",
              "", "| verdict | check | CPU ratio | wall ratio | target | what |",
              "|---|---|---|---|---|---|"]
        for v, szCheck, fWall, fCpu, szLimit, szWhat in aVerdicts:
            L.append(f"| {v} | {szCheck} | {fmt(fCpu, 2)} | {fmt(fWall, 2)} | {szLimit} | {szWhat} |")
        if aCounted:
            L += ["", "Judged on instructions counted by callgrind (first 4 MiB of each input; the",
                  "table under Results has every count):", "",
                  "| verdict | check | instructions | target | what |", "|---|---|---|---|---|"]
            for v, szCheck, fValue, szLimit, szWhat in aCounted:
                L.append(f"| {v} | {szCheck} | {fmt(fValue, 2)} | {szLimit} | {szWhat} |")
        L += ["", "## Editor-sized pages", "",
              "What a user waits for when the editor pipes one page through the tool: milliseconds,",
              "process start included.", ""]
        aLatency = [i for i in INPUTS if i.make == "page_near" and i.name in self.results]
        L.append("| tool | " + " | ".join(f"{i.name} wall ms | {i.name} CPU ms" for i in aLatency) + " |")
        L.append("|---|" + "---|---|" * len(aLatency))
        for szTool in dict.fromkeys(t for i in aLatency for t in self.results[i.name]):
            aCells = []
            for i in aLatency:
                r = self.results[i.name].get(szTool, {})
                aCells += [fmt(r.get("wall") and r["wall"] * 1000, 1),
                           fmt(r.get("cpu") and r["cpu"] * 1000, 1)]
            L.append(f"| {szTool} | " + " | ".join(aCells) + " |")
        L += ["", "## Results"]
        for inp in INPUTS:
            if inp.name not in self.results:
                continue
            aFiles = self.files[inp.name]
            nBytes = sum(Path(p).stat().st_size for p in aFiles)
            L += ["", f"### {inp.name}: {inp.what}", "",
                  f"{nBytes} bytes in {len(aFiles)} " + ("pages" if len(aFiles) > 1 else "file")
                  + (f" (`{aFiles[0]}`)" if inp.make == "page_near" else "") + ".", "",
                  "| tool | bytes read | bytes written | write calls | wall s | min-max s | MiB/s |"
                  " x quillon wall | CPU s | x quillon CPU | max RSS MiB | exit | complete | note |",
                  "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
            q = self.results[inp.name].get("quillon", {})
            for szTool in self.results[inp.name]:
                r = self.results[inp.name].get(szTool)
                if r is None:
                    continue
                fWall, fCpu = r.get("wall"), r.get("cpu")
                L.append("| " + " | ".join([
                    szTool, str(r.get("read", "-")), str(r.get("written", "-")),
                    str(r.get("writes") if r.get("writes") is not None else "-"),
                    fmt(fWall, 4), f"{r['wall_min']:.4f}-{r['wall_max']:.4f}" if fWall else "-",
                    fmt(fWall and nBytes / MIB / fWall, 1),
                    fmt(fWall and q.get("wall") and fWall / q["wall"], 2), fmt(fCpu, 4),
                    fmt(fCpu and q.get("cpu") and fCpu / q["cpu"], 2),
                    fmt(r.get("rss") and r["rss"] / 1024, 1),
                    ",".join(map(str, sorted(r.get("status", [])))) or "-",
                    {True: "yes", False: "no"}.get(r.get("complete"), "-"),
                    r.get("note", "")]) + " |")
        if self.counts:
            aTools = self.instruction_tools()
            aOut = [t for t in ("quillon", "baseline") if t in aTools]
            L += ["", "### Instructions per input byte", "",
                  "Counted by callgrind on the first 4 MiB of each one-stream input: the work",
                  "itself, which the neighbours on a shared machine do not change"
                  + (". `baseline` is the binary given with `--baseline`, counted in the same run"
                     if self.baseline else "") + ". The last columns count the default layout's",
                  "instructions per byte it writes.", "",
                  "| input | " + " | ".join(aTools) + " | "
                  + " | ".join(f"{t} per output byte" for t in aOut) + " |",
                  "|---|" + "---|" * (len(aTools) + len(aOut))]
            for szInput, row in self.counts.items():
                L.append(f"| {szInput} | " + " | ".join(fmt(row.get(t), 2) for t in aTools) + " | "
                         + " | ".join(fmt(row.get(f"{t} per output byte"), 2) for t in aOut)
                         + " |")
        if micro:
            L += ["", "### engine_bench: the engine's units on one generated nested line", "",
                  "`bench/engine_bench.cc`, median of 3 repetitions, MiB of line per second of CPU",
                  "time. Flat rows are linear in the line; a row that falls by the length factor is",
                  "quadratic.", ""]
            cells = {}
            for b in micro.get("benchmarks", []):
                if b.get("aggregate_name") == "median":
                    szUnit, szLen = b["run_name"].split("/")[:2]
                    cells[(szUnit.removeprefix("BM_"), int(szLen))] = b["bytes_per_second"] / MIB
            aLens = sorted({n for _, n in cells})
            L.append("| unit | " + " | ".join(f"{n // MIB} MiB" if n >= MIB else f"{n // KIB} KiB"
                                             for n in aLens) + " |")
            L.append("|---|" + "---|" * len(aLens))
            for szUnit in sorted({u for u, _ in cells}):
                L.append(f"| {szUnit} | " + " | ".join(
                    fmt(cells.get((szUnit, n)), 0 if cells.get((szUnit, n), 0) >= 10 else 1)
                    for n in aLens) + " |")
        L += ["", "## Inputs", "", "| input | files | bytes | sha256 of the bytes (first 16) |",
              "|---|---|---|---|"]
        for inp in INPUTS:
            if inp.name in self.files:
                h = hashlib.sha256()
                for p in self.files[inp.name]:
                    h.update(Path(p).read_bytes())
                L.append(f"| {inp.name} | {len(self.files[inp.name])} | "
                         f"{sum(Path(p).stat().st_size for p in self.files[inp.name])} | "
                         f"`{h.hexdigest()[:16]}` |")
        L += ["", "The corpus: every `*.html`/`*.htm` file under the folders listed in `bench/run.py`",
              "(`DOC_DIRS`), in path order; the page sets take whole pages from its start.", "",
              "| folder | pages | bytes |", "|---|---|---|"]
        folders = {}
        for p, n in self.corpus:
            szFolder = "/".join(str(p).split("/")[:5])
            nPages, nSum = folders.get(szFolder, (0, 0))
            folders[szFolder] = (nPages + 1, nSum + n)
        L += [f"| {d} | {n} | {b} |" for d, (n, b) in folders.items()]
        L += ["", "## Machine, commit and versions", "", "| | |", "|---|---|",
              f"| CPU | {cpu_model()} |", f"| cores (nproc) | {os.cpu_count()} |",
              f"| memory | {mem_gib():.1f} GiB |",
              f"| system | {os_name()}, kernel {os.uname().release} |",
              f"| load average (1, 5, 15 min) | {' '.join(self.load_start)} at the start, "
              f"{' '.join(open('/proc/loadavg').read().split()[:3])} at the end |",
              f"| quillon | `{szCommit}`" + (" with local changes" if szDirty else "")
              + f", {szVersion} |",
              f"| compiler | {first_line(['c++', '--version'])} |"]
        L += [f"| {n} | {v} |" for n, v in peers.versions()]
        L += ["", "## Commands", "", "Each tool reads the page on standard input (`OUT` is the scratch folder):",
              "", "```"]
        for tool in TOOLS:
            L.append(f"{tool.name:<14} " + " ".join(self.argv(tool, "stream")).replace(
                str(self.out), "OUT").replace(str(ROOT) + "/", ""))
        L += ["```", "", "Timing rounds per input (quillon and the floors, and the peers): " + ", ".join(
            f"{i} {n}" + (f" and {m}" if m else "") for i, n, m in self.commands) + "."]
        # The section sits under a heading of RESULTS.md: its own headings go one level down.
        L = ["#" + szLine if szLine.startswith("#") else szLine for szLine in L]
        write_section(BENCH / "RESULTS.md", "run.py", "\n".join(L) + "\n",
                      "# Benchmark results\n\nHow to run and what is measured: "
                      "[README.md](README.md).\n\n## Speed\n\n")
        log(f"wrote {BENCH / 'RESULTS.md'}")

    def run(self):
        self.prepare()
        if self.runs.exists():
            shutil.rmtree(self.runs)
        self.runs.mkdir(parents=True)
        shutil.rmtree(self.inputs, ignore_errors=True)
        self.inputs.mkdir(parents=True)
        self.read_corpus()
        aInputs = [i for i in INPUTS if (self.mode == "full" or i.smoke)
                   and (self.only is None or i.name in self.only)]
        log(f"== making inputs in {self.inputs}")
        for inp in aInputs:
            self.make_input(inp)
        log("== measuring" + (" (smoke: tiny inputs, no peers)" if self.mode == "smoke" else ""))
        for inp in aInputs:
            self.bench_input(inp)
        micro = self.engine_bench() if self.mode == "full" and self.only is None else None
        self.counts = self.instructions(aInputs) if self.mode == "full" else {}
        aVerdicts = self.verdicts()
        aCounted = self.instruction_verdicts()
        log("")
        log("== targets" + (" (smoke inputs are too small for the timings to mean much; only "
                            "failures fail)" if self.mode == "smoke" else ""))
        for v, szCheck, fWall, fCpu, szLimit, szWhat in aVerdicts:
            log(f"{v:<4}  {szCheck:<40} CPU {fmt(fCpu, 2):>6}  wall {fmt(fWall, 2):>6}  "
                f"({szLimit})  {szWhat}")
        for v, szCheck, fValue, szLimit, szWhat in aCounted:
            log(f"{v:<4}  {szCheck:<40} {fmt(fValue, 2):>6} ({szLimit})  {szWhat}")
        if self.mode == "full" and self.only is None:
            szCommit, szDirty = self.commit()
            if szDirty and not self.allow_dirty:
                log("the checkout has changes outside bench/RESULTS.md: RESULTS.md is not "
                    "written (commit first, or --allow-dirty)")
            else:
                self.report(aVerdicts, aCounted, micro)
        log(f"total: {time.time() - self.start:.0f} s")
        if not self.quillon_ok():
            log("run.py: quillon failed or wrote incomplete output on some input")
            return 1
        return 0


def fmt(f, nDigits):
    return "-" if f is None or f is False else f"{f:.{nDigits}f}"


def first_line(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "?"


def cpu_model():
    for szLine in open("/proc/cpuinfo"):
        if szLine.startswith("model name"):
            return szLine.split(":", 1)[1].strip()
    return "?"


def mem_gib():
    for szLine in open("/proc/meminfo"):
        if szLine.startswith("MemTotal:"):
            return int(szLine.split()[1]) / 1024 / 1024
    return 0


def os_name():
    for szLine in open("/etc/os-release"):
        if szLine.startswith("PRETTY_NAME="):
            return szLine.split("=", 1)[1].strip().strip('"')
    return "?"


def write_section(path, szName, szBody, szNewHead):
    """Replaces the part of path between this script's markers, keeping every
    other section (other scripts write theirs between their own markers)."""
    szBegin, szEnd = f"<!-- {szName}: begin -->\n", f"<!-- {szName}: end -->\n"
    szOld = path.read_text() if path.exists() else szNewHead
    if szBegin in szOld and szEnd in szOld:
        szHead, szRest = szOld.split(szBegin, 1)
        szTail = szRest.split(szEnd, 1)[1]
    else:
        szHead, szTail = szOld.rstrip("\n") + "\n\n", ""
    path.write_text(szHead + szBegin + szBody + szEnd + szTail)


def open_standard_streams():
    """Opens /dev/null on whichever of descriptors 0-2 is closed. A runner
    started without standard input would otherwise hand descriptor 0 to the
    first pipe it makes, and spawn's dup2 onto 0 would then clobber that pipe."""
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            os.open(os.devnull, os.O_RDWR)  # the lowest free descriptor: fd


def main():
    open_standard_streams()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--smoke", action="store_true",
                        help="tiny inputs, no peers, seconds; fails when quillon fails or loses bytes")
    parser.add_argument("--quillon", help="the binary to measure (default: a Release build of "
                        "this checkout in OUT/build)")
    parser.add_argument("--out", help="scratch folder (default bench/out)")
    parser.add_argument("--baseline", help="another quillon binary to time beside it on every "
                        "input quillon runs on (an older build, to show what a change gains)")
    parser.add_argument("--only", help="comma-separated inputs to run (default: all); "
                        "RESULTS.md is then not written")
    parser.add_argument("--allow-dirty", action="store_true",
                        help="write RESULTS.md even when the checkout has uncommitted changes")
    parser.add_argument("--install-peers", action="store_true", help=argparse.SUPPRESS)
    return Bench(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
