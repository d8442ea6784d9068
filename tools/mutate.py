#!/usr/bin/env python3
"""Sampled mutation testing of engine/ and cli/, to find behaviour no test pins.

    tools/mutate.py [-n 50] [--seed 1] [--files engine/close_tag.cc ...]

Makes N seeded one-line mutants of the sources (a deleted statement, a flipped
comparison, a shifted constant, a negated condition, ...), builds each in a
copy of the tree, and runs the fast suites on it: the engine and cli unit
tests and the end-to-end tests (cli, files, hostile), each with a short timeout.
A mutant that passes them all is run against the unmutated program on the
examples, the fuzz seeds and generated documents under several settings, and
in the files form (--check, printing and --write) on a small tree: if any
output, status, message or written file differs, the tests missed a real
change (survived); if a run that reaches the mutated file takes more than 5
times the processor time the unmutated program takes on it, measured again in
the same round (or times out), the mutant lost a speed guard and is killed by
slowness; if neither, it is most likely equivalent.

Only the copy in BUILD-DIR/tree is ever mutated, never the working files; the
copy is brought up to date with the working tree at the start of each run,
uncommitted changes included, and built incrementally in BUILD-DIR/build.

A survivor is a lead, not a verdict: read the change, decide whether the
behaviour matters, and if it does, add the test that would have caught it to
the table it belongs to. The counts are not a score to reach.
"""

import argparse
import collections
import filecmp
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What gets mutated, and the suites that must notice: unit tests of both
# layers and the end-to-end runs of the executable. Editors, packaging and the
# manual page take longer and test nothing these sources decide alone.
MUTATED_DIRS = ("engine", "cli")
SUITE_DIRS = ("tests/engine", "tests/cli", "tests/e2e")

Mutant = collections.namedtuple("Mutant", "path line old new kind")


# ---------------------------------------------------------------------------
# Making mutants

def code_mask(text, in_block_comment):
    """Returns (mask, in_block_comment, chars): mask[i] is True where text[i]
    is code, not part of a comment or of a string or character literal; chars
    holds the (start, end) of each character literal."""
    mask = [False] * len(text)
    chars = []
    i = 0
    while i < len(text):
        if in_block_comment:
            end = text.find("*/", i)
            if end < 0:
                return mask, True, chars
            i = end + 2
            in_block_comment = False
            continue
        if text.startswith("//", i):
            break
        if text.startswith("/*", i):
            in_block_comment = True
            i += 2
            continue
        c = text[i]
        # A quote behind a digit is a digit separator (1'000), not a literal.
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            if c == "'":
                chars.append((i, j + 1))
            i = j + 1
            continue
        mask[i] = True
        i += 1
    return mask, in_block_comment, chars


def closing_paren(text, open_pos):
    depth = 0
    for i in range(open_pos, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


SWAPS = {
    "<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==",
    "&&": "||", "||": "&&", "+": "-", "-": "+", "+=": "-=", "-=": "+=",
}
CHAR_SHIFTS = {r"'\n'": r"'\r'", r"'\r'": r"'\n'", r"'\t'": "' '", r"'\0'": r"'\1'"}


def line_mutants(text, mask, chars, starts_statement):
    """Yields (kind, new_text) for one source line."""
    code = "".join(c if m else " " for c, m in zip(text, mask))

    # Binary operators stand between blanks in formatted code, which keeps
    # template brackets, '->' and '<<' out.
    for m in re.finditer(r"(?<= )(<=|>=|==|!=|&&|\|\||\+=|-=|<|>|\+|-)(?= )", code):
        new = SWAPS[m.group(1)]
        kind = {"&": "and/or", "|": "and/or", "+": "plus/minus", "-": "plus/minus"}.get(
            m.group(1)[0], "flipped comparison")
        yield kind, text[:m.start()] + new + text[m.end():]

    for m in re.finditer(r"(\+\+|--)(?=[A-Za-z_(])|(?<=[A-Za-z_\])])(\+\+|--)", code):
        new = "--" if m.group(0) == "++" else "++"
        yield "increment/decrement", text[:m.start()] + new + text[m.end():]

    # Decimal constants, one up and one down; not digits inside names.
    for m in re.finditer(r"(?<![\w.])(\d+)([uUlLzZ]*)(?![\w.])", code):
        n = int(m.group(1))
        for shifted in ([n + 1, n - 1] if n > 0 else [1]):
            yield "shifted constant", text[:m.start()] + str(shifted) + m.group(2) + text[m.end():]

    # Character constants: the next byte up, or a neighbouring control byte.
    for start, end in chars:
        lit = text[start:end]
        if lit in CHAR_SHIFTS:
            new = CHAR_SHIFTS[lit]
        elif len(lit) == 3 and 32 <= ord(lit[1]) < 126 and lit[1] not in "&'[\\":
            new = "'" + chr(ord(lit[1]) + 1) + "'"
        else:
            continue
        yield "shifted constant", text[:start] + new + text[end:]

    for m in re.finditer(r"\b(true|false)\b", code):
        yield "flipped boolean", text[:m.start()] + ("false" if m.group(1) == "true" else "true") + \
            text[m.end():]

    # Conditions negated whole, and negations dropped.
    for m in re.finditer(r"\b(if|while) \(", code):
        open_pos = m.end() - 1
        close_pos = closing_paren(code, open_pos)
        cond = text[open_pos + 1:close_pos] if close_pos > 0 else ""
        # A condition that declares its variable cannot be wrapped.
        if cond and ";" not in cond and not re.match(r"(const|auto|unsigned|int|size_t|char|bool)\b", cond):
            yield "negated condition", text[:open_pos + 1] + "!(" + cond + ")" + text[close_pos:]
    for m in re.finditer(r"!(?!=)", code):
        yield "dropped negation", text[:m.start()] + text[m.end():]

    # Whole statements deleted: only a line that is one complete statement.
    stripped = code.strip()
    if (starts_statement and stripped.endswith(";") and stripped not in ("};", ";")
            and code.count("(") == code.count(")") and code.count("{") == code.count("}")
            and not stripped.startswith(("}", "case ", "default:", "using ", "namespace "))):
        indent = text[:len(text) - len(text.lstrip())]
        yield "deleted statement", indent + ";"


# Preprocessor branches that this machine never compiles.
FOREIGN_CONDITION = re.compile(r"_WIN32|_MSC_VER|__APPLE__|\b0\b")


def file_mutants(rel_path, lines):
    mutants = []
    in_block = False
    branch_stack = []  # True where the enclosing branch is not compiled here
    previous_code = "{"
    for number, raw in enumerate(lines, start=1):
        text = raw.rstrip("\n")
        stripped = text.strip()
        if stripped.startswith("#"):
            directive = stripped[1:].strip()
            if directive.startswith(("if", "ifdef", "ifndef")):
                foreign = bool(FOREIGN_CONDITION.search(directive)) and not directive.startswith(
                    "ifndef")
                branch_stack.append(foreign)
            elif directive.startswith(("else", "elif")) and branch_stack:
                branch_stack[-1] = not branch_stack[-1]
            elif directive.startswith("endif") and branch_stack:
                branch_stack.pop()
            continue
        mask, in_block_after, chars = code_mask(text, in_block)
        skip = in_block or any(branch_stack) or not any(mask)
        code = "".join(c if m else " " for c, m in zip(text, mask)).strip()
        if not skip and "static_assert" not in text and not code.startswith("template"):
            starts_statement = previous_code[-1:] in (";", "{", "}", ":")
            seen = set()
            for kind, new in line_mutants(text, mask, chars, starts_statement):
                if new != text and new not in seen:
                    seen.add(new)
                    mutants.append(Mutant(rel_path, number, text, new, kind))
        if code:
            previous_code = code
        in_block = in_block_after
    return mutants


def source_files(patterns):
    files = []
    for folder in MUTATED_DIRS:
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            rel = folder + "/" + name
            if not name.endswith((".cc", ".h")) or "windows" in name:
                continue
            if patterns and not any(rel == p or rel.startswith(p.rstrip("/") + "/") for p in patterns):
                continue
            files.append(rel)
    return files


# ---------------------------------------------------------------------------
# The copy of the tree and its build

def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(cmd, timeout=None, cpu=False, **kwargs):
    """Runs cmd in its own process group; kills the whole group on timeout or
    interrupt, so no test's children outlive it. Returns (status, stdout,
    stderr, seconds); status None means it timed out. seconds is the time
    on the clock, or with cpu the processor time cmd used: on a machine that
    other work loads, the clock says little about the program."""
    start = time.monotonic()
    start_cpu = children_cpu()
    kwargs.setdefault("stdout", subprocess.PIPE)
    proc = subprocess.Popen(cmd, stderr=subprocess.PIPE, start_new_session=True, **kwargs)

    def took():
        return children_cpu() - start_cpu if cpu else time.monotonic() - start

    try:
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err, took()
    except subprocess.TimeoutExpired:
        stop_group(proc)
        out, err = proc.communicate()
        return None, out, err, took()
    except BaseException:
        stop_group(proc)
        raise


def stop_group(proc):
    # The build tool puts its compilers in groups of their own and stops them
    # when it is asked to stop; only what remains after that is killed.
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def tracked_files():
    out = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=ROOT,
                         check=True, stdout=subprocess.PIPE).stdout
    return [p for p in out.decode().split("\0") if p and os.path.isfile(os.path.join(ROOT, p))]


def sync_tree(tree):
    """Makes tree hold the working files. Unchanged files keep their times,
    so the build there stays incremental."""
    wanted = set(tracked_files())
    for rel in wanted:
        src, dst = os.path.join(ROOT, rel), os.path.join(tree, rel)
        if os.path.exists(dst) and filecmp.cmp(src, dst, shallow=False):
            continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copyfile(src, dst)
        shutil.copymode(src, dst)
    for folder, _, names in os.walk(tree):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), tree)
            if rel not in wanted:
                os.remove(os.path.join(folder, name))


def suite_commands(build_dir):
    """{name: command} of the tests ctest knows that are built from SUITE_DIRS,
    in the order of SUITE_DIRS: the quick unit tests first."""
    _, out, _, _ = run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"])
    # A test's command is known only once its executable is built; until then
    # it is None, and the name alone says what to build.
    known = {t["name"]: t.get("command") for t in json.loads(out)["tests"]}
    commands = {}
    for folder in SUITE_DIRS:
        path = os.path.join(ROOT, folder)
        for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
            if name.endswith(".cc") and name[:-3] in known:
                commands[name[:-3]] = known[name[:-3]]
    return commands


def build(build_dir, targets, jobs, timeout=900):
    status, out, err, _ = run(["cmake", "--build", build_dir, "-j", str(jobs), "--target",
                               "quillon", *targets], timeout=timeout)
    return status == 0, (out + err).decode(errors="replace")


def run_suites(build_dir, commands, timeouts):
    """Returns None when every suite passes, else (suite, why)."""
    for name, command in commands.items():
        status, _, _, _ = run([*command, "--gtest_brief=1"], timeout=timeouts[name],
                              cwd=build_dir)
        if status is None:
            return name, "timed out"
        if status != 0:
            return name, "crashed" if status < 0 else "failed"
    return None


# ---------------------------------------------------------------------------
# Telling equivalent survivors apart

SETTINGS = [
    ["2", "D", "D", "D"],
    ["t", "D", "D", "D"],
    ["0", "D", "D", "D"],
    ["/", "D", "D", "D"],  # the unit -1
    ["1", "D,b,span", "D,p", "D,textarea"],
    ["3", "ul,li", "table", "pre"],
    ["9", "", "", ""],
    ["2", "D", "D", "D", "rcmt"],
    ["2", "D", "D", "D", "rcode"],
    ["2", "D", "D", "D", "rcmt,rcode"],
    ["2", "D", "D", "D", "html"],
    ["2", "D", "D", "D", "html,rcmt,rcode"],
    ["2", "D", "D", "D", "rcmt", "extra"],
]
# Runs whose input does not matter: the banner, its statuses and its locale.
ARGUMENT_RUNS = [([], "C"), (["2", "D", "D"], "C.UTF-8"), (["--help"], "C"), (["-h"], "C.UTF-8"),
                 (["--version"], "C"), (["--help"], "C.UTF-8")]

# The files form, each with --check, printing and --write, on a fresh copy of
# the tree Comparer.make_tree builds.
FILES_SETTINGS = [[], ["--html"], ["--unit", "t", "--remove-comments", "--ext", "D,php"]]
FILES_MODES = [["--check"], [], ["--write"]]

# A run slower than this many times the unmutated program's counts as a
# lost speed guard; runs shorter than SLOW_FLOOR seconds are too noisy to
# judge.
SLOW_FACTOR = 5
SLOW_FLOOR = 0.2

PIECES = [
    b"<div>", b"</div>", b"<li>", b"</li>", b"<ul>", b"</ul>", b"<td>", b"</td>", b"<tr>",
    b"</tr>", b"<table>", b"</table>", b"<html>", b"<body>", b"<title>t</title>", b"<meta x>",
    b"<pre>", b"</pre>", b"<PRE>", b"<script>", b"</script>", b"<style>", b"</style>", b"<b>",
    b"</b>", b"<span>", b"<p>", b"<textarea>", b"</textarea>", b"<!--", b"-->", b"<!-- c -->",
    b"<?", b"?>", b"<?php x ?>", b"<?= y ?>", b"<div title=\"a>b\">", b"<div class=x",
    b"<divx>", b"<DIV>", b"<Li>", b"text", b"more text", b" ", b"  ", b"\t", b"\r\n", b"\n",
    b"\n", b"\n", b"\r", b"\0", b"\xc3\xa9", b"<\xff>", b"</\xff>", b"<", b">", b"/>", b"<br/>",
    b"&amp;", b"</", b"<!-->", b"<div><?php ?></div>", b"<a href=x>l</a>",
]


def generated_inputs(seed):
    rng = random.Random(seed)
    docs = []
    for i in range(24):
        parts = [rng.choice([b"", b"  ", b"\t", b" \t "])]
        for _ in range(rng.randint(5, 120)):
            piece = rng.choice(PIECES)
            parts.append(piece)
            if piece.endswith(b"\n") and rng.random() < 0.5:
                parts.append(rng.choice([b" ", b"    ", b"\t"]))
        docs.append(("generated-%02d" % i, b"".join(parts)))
    # Lines long enough for the closing-tag index, the reader's buffer and the
    # writer's flushes, and levels driven below zero and deep.
    docs.append(("long-line-of-unclosed-tags", b"<div><li>x" * 3000 + b"</div>" * 50 + b"\n"))
    docs.append(("long-line-of-closed-tags", b"<ul><li>a</li><li>b</li></ul>" * 2000 + b"\n"))
    docs.append(("line-longer-than-the-reader-buffer", b"  <div>" + b"w" * 300000 + b"\n</div>\n"))
    docs.append(("many-lines", b"".join(rng.choice(PIECES[:20]) + b"\n" for _ in range(40000))))
    docs.append(("closings-first", b"</li>\n" * 50 + b"x\n" + b"<li>\n" * 60 + b"y"))
    docs.append(("empty", b""))
    docs.append(("blank-lines", b" \n\n\t\n  \n"))
    return docs


def document_inputs(seed):
    docs = []
    for folder in ("examples", "fuzz/corpus"):
        path = os.path.join(ROOT, folder)
        for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
            with open(os.path.join(path, name), "rb") as f:
                docs.append((folder + "/" + name, f.read()))
    return docs + generated_inputs(seed)


# The description of a files-form run begins with this.
FILES_FORM_RUN = "cd"

# Sources only the files form runs: no filter-form run reaches them.
FILES_FORM_SOURCES = {"cli/files.cc", "cli/files_posix.cc", "cli/files_windows.cc", "cli/jobs.cc",
                      "cli/options.cc", "cli/settings.cc", "cli/ignore.cc", "cli/report.cc",
                      "cli/diff.cc"}


def reaches(what, source):
    """Whether the run described by what calls code of source."""
    return source not in FILES_FORM_SOURCES or what.startswith(FILES_FORM_RUN + " ")


class Comparer:
    """Runs one program over every input and setting; remembers the unmutated
    program's results to compare mutants with."""

    def __init__(self, docs, input_dir):
        self.docs = docs
        self.input_dir = input_dir
        self.reference = None
        os.makedirs(input_dir, exist_ok=True)
        self.paths = {}
        for name, data in docs:
            path = os.path.join(input_dir, name.replace("/", "--"))
            with open(path, "wb") as f:
                f.write(data)
            self.paths[name] = path
        self.tree = os.path.join(input_dir, "files")
        self.make_tree()
        self.runs = (len(docs) * len(SETTINGS) + len(ARGUMENT_RUNS) + 2 +
                     len(FILES_SETTINGS) * len(FILES_MODES))
        self.times = None

    def make_tree(self):
        """A small site for the files form: pages in nested folders, a hidden
        page, a page of another extension, a link out of the tree, a name
        with a line feed, a second hard link."""
        shutil.rmtree(self.tree, ignore_errors=True)
        site = os.path.join(self.tree, "site")
        for i, (_, data) in enumerate(self.docs[:9]):
            folder = os.path.join(site, ("a", "a/b", "c")[i % 3])
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "p%d.html" % i), "wb") as f:
                f.write(data[:200000])
        for rel, data in (("site/.hidden.html", b"<ul><li>h\n"), ("site/x.php", b"<ul><li>p\n"),
                          ("site/odd\nname.htm", b"<div>o\n"), ("outside.html", b"<ul><li>o\n")):
            with open(os.path.join(self.tree, rel), "wb") as f:
                f.write(data)
        os.symlink("../outside.html", os.path.join(site, "link.html"))
        os.link(os.path.join(site, "c", "p2.html"), os.path.join(site, "hard.html"))

    def snapshot(self, root):
        """Every name under root with its kind, mode and contents."""
        lines = []
        for folder, dirs, names in sorted(os.walk(root)):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).encode(errors="surrogateescape")
                if os.path.islink(path):
                    lines.append(rel + b" -> " + os.readlink(path).encode())
                else:
                    with open(path, "rb") as f:
                        lines.append(rel + b" %o\n" % os.stat(path).st_mode + f.read())
        return b"\n".join(lines)

    def each_run(self, program, timeouts=None):
        """Yields (description, run) for every run, where run() runs it and
        returns (result, processor seconds); timeouts, a list in the order
        of the runs, limits each (default 120 s)."""
        env = dict(os.environ, LC_ALL="C")
        limits = iter(timeouts or [])

        def limit():
            return next(limits, 120)

        def from_file(args, path, run_env, timeout):
            def go():
                with open(path, "rb") as stdin:
                    status, out, err, seconds = run([program, *args], timeout=timeout, cpu=True,
                                                    stdin=stdin, env=run_env)
                return (status, out, err), seconds
            return go

        for name, _ in self.docs:
            for args in SETTINGS:
                yield ("quillon %s < %s" % (" ".join(repr(a) if not a or " " in a else a
                                                      for a in args), self.paths[name]),
                       from_file(args, self.paths[name], env, limit()))
        for args, locale in ARGUMENT_RUNS:
            yield ("LC_ALL=%s quillon %s" % (locale, " ".join(args)),
                   from_file(args, os.devnull, dict(env, LC_ALL=locale), limit()))
        # Failing streams: the status and the message.
        sample = self.paths[self.docs[0][0]]

        def to_full(timeout):
            def go():
                with open(sample, "rb") as stdin, open("/dev/full", "wb") as full:
                    status, _, err, seconds = run([program, "2", "D", "D", "D"], timeout=timeout,
                                                  cpu=True, stdin=stdin, stdout=full, env=env)
                return (status, b"", err), seconds
            return go

        yield ("quillon 2 D D D < %s > /dev/full" % sample, to_full(limit()))

        def from_folder(timeout):
            def go():
                with open(os.devnull, "wb") as null:
                    fd = os.open("/", os.O_RDONLY)
                    try:
                        status, _, err, seconds = run([program, "2", "D", "D", "D"],
                                                      timeout=timeout, cpu=True, stdin=fd,
                                                      stdout=null, env=env)
                    finally:
                        os.close(fd)
                return (status, b"", err), seconds
            return go

        yield ("quillon 2 D D D < /", from_folder(limit()))
        work = os.path.join(self.input_dir, "files-run")

        def files_form(command, timeout):
            def go():
                shutil.rmtree(work, ignore_errors=True)
                shutil.copytree(self.tree, work, symlinks=True)
                status, out, err, seconds = run(command, timeout=timeout, cpu=True, env=env,
                                                cwd=work)
                result = (status, out, err, self.snapshot(work))
                shutil.rmtree(work, ignore_errors=True)
                return result, seconds
            return go

        for args in FILES_SETTINGS:
            for mode in FILES_MODES:
                command = [program, *mode, "--jobs", "2", *args, "site"]
                yield (FILES_FORM_RUN + " %s && quillon %s" % (work, " ".join(command[1:])),
                       files_form(command, limit()))

    def results(self, program, timeouts=None):
        """Yields (description, result, processor seconds) for every run."""
        for what, go in self.each_run(program, timeouts):
            yield (what, *go())

    def record_reference(self, program):
        self.reference, self.times = [], []
        for _, result, seconds in self.results(program):
            self.reference.append(result)
            self.times.append(seconds)

    def first_difference(self, program, reference, source):
        """Returns None, or ("slow" or "differs", the run that shows it).
        Only a run that reaches source (the mutated file) witnesses slowness,
        judged by its processor time against the unmutated program's on the
        same run, taken again then: a run slowed by other work on the
        machine, or one that never calls the mutated code, proves nothing."""
        timeouts = [max(20, 2 * SLOW_FACTOR * t) for t in self.times]
        again = self.each_run(reference)
        for i, ((what, result, seconds), want) in enumerate(
                zip(self.results(program, timeouts), self.reference)):
            _, go_again = next(again)
            if result[0] is not None and result != want:
                return "differs", what
            if not reaches(what, source):
                continue
            if result[0] is None or seconds > SLOW_FACTOR * max(self.times[i], SLOW_FLOOR):
                _, took = go_again()
                if result[0] is None or seconds > SLOW_FACTOR * max(took, SLOW_FLOOR):
                    return "slow", "%s (%.2f s of processor, unmutated %.2f s)" % (
                        what, seconds, took)
        return None


# ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[2:]))
    parser.add_argument("-n", "--count", type=int, default=50, help="mutants to build (50)")
    parser.add_argument("--seed", type=int, default=1, help="chooses the mutants (1)")
    parser.add_argument("--files", nargs="*", default=[],
                        help="mutate only these files or folders (default: engine/ and cli/)")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-mutate"),
                        help="where the copy and its build live (build-mutate)")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="build jobs (2)")
    parser.add_argument("--timeout", type=float, default=None,
                        help="seconds per suite (default: 4 times its time on the unmutated "
                             "build, at least 10)")
    parser.add_argument("--sanitize", action="store_true",
                        help="build with AddressSanitizer and UndefinedBehaviorSanitizer, so that "
                             "a stray read or write kills the mutant (slower)")
    parser.add_argument("--list", action="store_true",
                        help="print the chosen mutants and stop, building nothing")
    options = parser.parse_args()
    # Started in the background, a shell may have left Ctrl-C ignored; a
    # termination request stops the run as Ctrl-C does, children included.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.default_int_handler)

    candidates = []
    for rel in source_files(options.files):
        with open(os.path.join(ROOT, rel), encoding="utf-8", errors="surrogateescape") as f:
            candidates.extend(file_mutants(rel, f.readlines()))
    if not candidates:
        sys.exit("mutate: no mutable lines in %s" % (" ".join(options.files) or "engine/ cli/"))
    pool = list(candidates)
    random.Random(options.seed).shuffle(pool)

    if options.list:
        for m in sorted(pool[:options.count]):
            print("%s:%d  %s\n    - %s\n    + %s" % (m.path, m.line, m.kind, m.old.strip(),
                                                   m.new.strip()))
        print("%d of %d possible mutants" % (min(options.count, len(pool)), len(pool)))
        return 0

    tree = os.path.join(options.build_dir, "tree")
    build_dir = os.path.join(options.build_dir, "build-sanitize" if options.sanitize else "build")
    os.makedirs(tree, exist_ok=True)
    start = time.monotonic()
    print("mutate: %d possible mutants in %d files; seed %d" %
          (len(candidates), len(source_files(options.files)), options.seed), flush=True)
    sync_tree(tree)
    configure = ["cmake", "-S", tree, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DQUILLON_TESTS=ON", "-DQUILLON_SANITIZE=" + ("ON" if options.sanitize else "OFF")]
    if shutil.which("ninja") and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    if shutil.which("ccache"):
        # Putting a file back after its mutants rebuilds everything that
        # includes it; ccache turns that into copies of the objects built
        # before.
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        os.environ.setdefault("CCACHE_DIR", os.path.join(options.build_dir, "ccache"))
    status, out, err, _ = run(configure)
    if status != 0:
        sys.exit("mutate: cmake failed:\n" + (out + err).decode(errors="replace"))

    binaries = list(suite_commands(build_dir))
    ok, log = build(build_dir, binaries, options.jobs)
    if not ok:
        sys.exit("mutate: the unmutated tree does not build:\n" + log[-3000:])
    commands = suite_commands(build_dir)
    if not commands or None in commands.values():
        sys.exit("mutate: ctest does not know how to run the suites: %s" % commands)
    timeouts = {}
    for name in binaries:
        status, out, _, seconds = run([*commands[name], "--gtest_brief=1"], timeout=600,
                                      cwd=build_dir)
        if status != 0:
            sys.exit("mutate: %s fails on the unmutated tree; fix that first:\n%s" %
                     (name, out.decode(errors="replace")[-3000:]))
        timeouts[name] = options.timeout or max(10.0, 4 * seconds)
    reference = os.path.join(options.build_dir, "quillon.reference")
    shutil.copy2(os.path.join(build_dir, "quillon"), reference)
    comparer = Comparer(document_inputs(options.seed), os.path.join(options.build_dir, "inputs"))
    comparer.record_reference(reference)
    print("mutate: unmutated build green (%s); %d comparison runs per survivor; %.0f s" %
          (", ".join(binaries), comparer.runs, time.monotonic() - start), flush=True)

    killed, survived, equivalent, slow, broken = [], [], [], [], 0
    by_suite = collections.Counter()
    current = None  # (path, original text) of the file now mutated in the copy
    queue = sorted(pool[:options.count], key=lambda m: (m.path, m.line))
    next_spare = options.count
    done = 0
    try:
        while queue:
            mutant = queue.pop(0)
            path = os.path.join(tree, mutant.path)
            if current is None or current[0] != path:
                if current is not None:
                    with open(current[0], "w", encoding="utf-8", errors="surrogateescape") as f:
                        f.write(current[1])
                with open(path, encoding="utf-8", errors="surrogateescape") as f:
                    current = (path, f.read())
            lines = current[1].split("\n")
            assert lines[mutant.line - 1] == mutant.old
            lines[mutant.line - 1] = mutant.new
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write("\n".join(lines))
            ok, _ = build(build_dir, binaries, options.jobs)
            if not ok:
                # Replace it, so that N mutants are really tried.
                broken += 1
                if next_spare < len(pool):
                    queue.insert(0, pool[next_spare])
                    next_spare += 1
                continue
            done += 1
            label = "%s:%d %s" % (mutant.path, mutant.line, mutant.kind)
            verdict = run_suites(build_dir, commands, timeouts)
            if verdict is not None:
                killed.append(mutant)
                by_suite[verdict[0]] += 1
                print("  %2d killed      %s (%s %s)" % (done, label, *verdict), flush=True)
                continue
            found = comparer.first_difference(os.path.join(build_dir, "quillon"), reference,
                                              mutant.path)
            if found is None:
                equivalent.append(mutant)
                print("  %2d equivalent  %s" % (done, label), flush=True)
            elif found[0] == "slow":
                # The tests hold no speed guard; the comparison does.
                killed.append(mutant)
                by_suite["slowness"] += 1
                slow.append((mutant, found[1]))
                print("  %2d killed      %s (slowness)" % (done, label), flush=True)
            else:
                survived.append((mutant, found[1]))
                print("  %2d SURVIVED    %s" % (done, label), flush=True)
    except KeyboardInterrupt:
        print("\nmutate: interrupted; the results so far:")
    finally:
        if current is not None:
            with open(current[0], "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(current[1])

    def show(mutant):
        return "  %s:%d  %s\n      - %s\n      + %s" % (mutant.path, mutant.line, mutant.kind,
                                                        mutant.old.strip(), mutant.new.strip())

    print("\nkilled %d, survived %d, equivalent %d  (of %d built; %d more did not compile; %.0f s)"
          % (len(killed), len(survived), len(equivalent), done, broken, time.monotonic() - start))
    if killed:
        print("killed by: " + ", ".join("%s %d" % kv for kv in by_suite.most_common()))
    if slow:
        print("\nkilled by slowness: the suites pass, but a comparison run took more than %d "
              "times as long (a speed guard no test holds):" % SLOW_FACTOR)
        for mutant, witness in slow:
            print(show(mutant) + "\n      slow: " + witness)
    if survived:
        print("\nsurvived: the suites pass, yet the output differs (a test is missing):")
        for mutant, witness in survived:
            print(show(mutant) + "\n      differs: " + witness)
    if equivalent:
        print("\nequivalent: the suites pass and no output differed on %d runs "
              "(most likely the same program):" % comparer.runs)
        for mutant in equivalent:
            print(show(mutant))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit("\nmutate: interrupted before the first mutant")
