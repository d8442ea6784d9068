#!/usr/bin/env python3
"""Formats real templates from Debian and npm packages with each template
dialect, beside js-beautify and prettier, and checks what must hold.

  bench/templates_corpus.py [--quillon PATH] [--reference PATH] [--out DIR] [--write]

The templates are fetched at run time, never kept in the repository: Django's
admin templates (python3-django), Sphinx's themes in Jinja (sphinx-common,
python3-sphinx-rtd-theme), phpMyAdmin's Twig templates (phpmyadmin), the
Prometheus consoles in Go's template language (prometheus), and the
Handlebars templates of two Ember addons (npm). Each goes through
`quillon 2 H H H html,WORD` with its dialect's word, and through
js-beautify and prettier with their defaults. Per tool:

- refused: files the tool gave no output for;
- construct changed: files where some template construct of the input
  ({% %}, {{ }}, {# #}, ...) is not in the output byte for byte;
- not only blanks: files whose output differs from the input in more than
  blanks and line breaks;
- not settled (quillon): files that change when formatted again;
- score: over consecutive lines that begin with a template tag or a start
  tag, the share whose indentation moves the same way (up, same, down) as
  the combined template and element depth (bench/peers/template_structure.mjs).

With --reference (a quillon built without template dialects) every file is
also formatted with `2 H H H html`, no word, by both binaries, and the
outputs must be the same bytes. --write puts the table into bench/RESULTS.md
between this script's markers."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import formatters as peers  # noqa: E402
from render_check import format_node  # noqa: E402
from run import write_section  # noqa: E402

BENCH = peers.BENCH
ROOT = BENCH.parent

DEBS = ["python3-django", "sphinx-common", "sphinx-rtd-theme-common", "phpmyadmin", "prometheus"]
NPMS = ["ember-basic-dropdown@7.3.0", "ember-power-select@7.2.0"]

# (set, fifth-argument word, dialect for the score, folder under the
# unpacked packages, file name pattern, how many at most, in path order)
SETS = [
    ("Django admin", "django", "django", "usr/lib/python3/dist-packages/django/contrib/admin/templates",
     "*.html", 80),
    ("Sphinx themes (Jinja)", "jinja", "jinja", "usr/share/sphinx/themes", "*.html", 60),
    ("Read the Docs theme (Jinja)", "jinja", "jinja",
     "usr/share/sphinx_rtd_theme", "*.html", 20),
    ("phpMyAdmin (Twig)", "twig", "twig", "usr/share/phpmyadmin/templates", "*.twig", 80),
    ("Prometheus consoles (Go)", "gotemplate", "go", "usr/share/doc/prometheus/examples", "*.html", 20),
    ("Prometheus console libraries (Go)", "gotemplate", "go", "usr/share/doc/prometheus/examples",
     "*.lib", 20),
    ("Ember addons (Handlebars)", "handlebars", "handlebars", "npm", "*.hbs", 40),
]

# The constructs that must come out byte for byte, as each dialect writes them.
CONSTRUCT = {
    "curly": re.compile(r"\{%[\s\S]*?%\}|\{\{[\s\S]*?\}\}|\{#[\s\S]*?#\}"),
    "handlebars": re.compile(r"\{\{\{\{[\s\S]*?\}\}\}\}|\{\{!--[\s\S]*?--\}\}|\{\{\{[\s\S]*?\}\}\}|"
                             r"\{\{[\s\S]*?\}\}"),
    "go": re.compile(r"\{\{-? ?/\*[\s\S]*?\*/ ?-?\}\}|\{\{[\s\S]*?\}\}"),
}


def log(szText):
    peers.log(szText)


def fetch(out):
    """The packages' files under out/root, fetched once."""
    root = out / "root"
    debs = out / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    for szPkg in DEBS:
        if not list(debs.glob(f"{szPkg}_*.deb")):
            log(f"== apt-get download {szPkg}")
            if subprocess.run(["apt-get", "download", "-qq", szPkg], cwd=debs).returncode != 0:
                subprocess.run(["apt-get", "update", "-qq"])
                subprocess.run(["apt-get", "download", "-qq", szPkg], cwd=debs, check=True)
    for deb in sorted(debs.glob("*.deb")):
        stamp = root / f".{deb.name}.done"
        if not stamp.exists():
            root.mkdir(parents=True, exist_ok=True)
            subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
            stamp.touch()
    npm = root / "npm"
    npm.mkdir(parents=True, exist_ok=True)
    for szPkg in NPMS:
        szName = szPkg.split("@")[0]
        if (npm / szName).exists():
            continue
        log(f"== npm pack {szPkg}")
        r = subprocess.run(["npm", "pack", "--silent", szPkg], cwd=npm, capture_output=True, text=True,
                           check=True)
        tgz = npm / r.stdout.strip().splitlines()[-1]
        with tarfile.open(tgz) as tar:
            tar.extractall(npm / szName, filter="data")
        tgz.unlink()
    return root


def collect(root):
    """[(set, word, dialect, path)] in path order."""
    aFiles = []
    for szSet, szWord, szDialect, szFolder, szPattern, nMax in SETS:
        aPaths = sorted(p for p in (root / szFolder).rglob(szPattern) if p.is_file())[:nMax]
        if not aPaths:
            log(f"{szSet}: no files under {szFolder}")
        aFiles += [(szSet, szWord, szDialect, p) for p in aPaths]
    return aFiles


def run_quillon(szQuillon, szArgs, data):
    r = subprocess.run([szQuillon, *szArgs.split()], input=data, capture_output=True, timeout=120)
    return r.stdout if r.returncode == 0 else None


def constructs(data, szDialect):
    szText = data.decode("latin1")
    rx = CONSTRUCT["curly" if szDialect in ("django", "jinja", "twig", "nunjucks") else szDialect]
    return Counter(rx.findall(szText))


def without_blanks(data):
    return re.sub(rb"[ \t\r\n]+", b"", data)


def measure(aJobs, folder):
    """{page: (pairs, agree, misses)} from template_structure.mjs."""
    szList = folder / "structure.list"
    szList.write_text("".join(f"{p}\t{d}\n" for p, d in aJobs))
    r = subprocess.run(["node", BENCH / "peers" / "template_structure.mjs", szList],
                       capture_output=True, text=True, cwd=BENCH / "peers")
    if r.returncode != 0:
        log(f"structure: {r.stderr.strip().splitlines()[-3:]}")
    aOut = {}
    for szLine in r.stdout.splitlines():
        o = json.loads(szLine)
        aOut[o["page"]] = o
    return aOut


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quillon", help="the binary to check (default: build/quillon)")
    parser.add_argument("--reference", help="a quillon without template dialects: the output "
                        "without a template word must be the same bytes")
    parser.add_argument("--out", help="scratch folder (default bench/out/templates)")
    parser.add_argument("--write", action="store_true", help="write the table into bench/RESULTS.md")
    args = parser.parse_args()
    tStart = time.time()
    szQuillon = str(Path(args.quillon or ROOT / "build" / "quillon").resolve())
    out = Path(args.out or BENCH / "out" / "templates").resolve()
    peers.install(["node", "npm"], True)
    root = fetch(out)
    aFiles = collect(root)
    log(f"== {len(aFiles)} templates")

    tools = ["input", "quillon", "js-beautify", "prettier"]
    stats = {t: Counter() for t in tools}
    aNotes = []
    outputs = {t: {} for t in tools}
    for t in tools:
        shutil.rmtree(out / t, ignore_errors=True)
        (out / t).mkdir(parents=True)

    def one(item):
        i, (szSet, szWord, szDialect, path) = item
        data = path.read_bytes()
        formatted = run_quillon(szQuillon, f"2 H H H html,{szWord}", data)
        again = run_quillon(szQuillon, f"2 H H H html,{szWord}", formatted) if formatted else None
        szRef = ""
        if args.reference:
            plain = run_quillon(szQuillon, "2 H H H html", data)
            ref = run_quillon(args.reference, "2 H H H html", data)
            szRef = "same" if plain is not None and plain == ref else "differs"
        return i, formatted, again, szRef

    with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        results = list(pool.map(one, enumerate(aFiles)))
    jobsNode = []
    for i, formatted, again, szRef in results:
        szSet, szWord, szDialect, path = aFiles[i]
        szName = f"{i:04d}{path.suffix}"
        (out / "input" / szName).write_bytes(path.read_bytes())
        outputs["input"][i] = out / "input" / szName
        if formatted is not None:
            (out / "quillon" / szName).write_bytes(formatted)
            outputs["quillon"][i] = out / "quillon" / szName
        if formatted is None or again != formatted:
            stats["quillon"]["not settled"] += 1
            aNotes.append(f"quillon: not settled: {path}")
        if szRef:
            stats["quillon"][f"reference {szRef}"] += 1
            if szRef != "same":
                aNotes.append(f"quillon: without a word, not as the reference: {path}")
        for t in ("js-beautify", "prettier"):
            jobsNode.append((t, i, out / "input" / szName, out / t / szName))
    for t in ("js-beautify", "prettier"):
        aJobs = [(str(a), str(b)) for tt, _, a, b in jobsNode if tt == t]
        log(f"== {t}")
        format_node(t, aJobs, out)
        for tt, i, a, b in jobsNode:
            if tt == t and b.exists():
                outputs[t][i] = b

    for t in tools:
        aJobs = []
        for i, (szSet, szWord, szDialect, path) in enumerate(aFiles):
            stats[t]["files"] += 1
            if i not in outputs[t]:
                stats[t]["refused"] += 1
                continue
            data = path.read_bytes()
            got = outputs[t][i].read_bytes()
            if constructs(data, szDialect) - constructs(got, szDialect):
                stats[t]["construct changed"] += 1
                aNotes.append(f"{t}: construct changed: {path}")
            if without_blanks(data) != without_blanks(got):
                stats[t]["not only blanks"] += 1
            aJobs.append((outputs[t][i], szDialect))
        scores = measure(aJobs, out)
        misses = Counter()
        for o in scores.values():
            stats[t]["pairs"] += o["pairs"]
            stats[t]["agree"] += o["agree"]
            misses.update(o["misses"])
        for szKey, n in misses.most_common(8):
            aNotes.append(f"{t}: {n} x {szKey}")

    nFiles = len(aFiles)
    bySet = Counter(s for s, _, _, _ in aFiles)
    szBody = (f"{nFiles} templates: " + ", ".join(f"{s} {n}" for s, n in bySet.items()) +
              ". Fetched at run time by `bench/templates_corpus.py`"
              f"{' (--reference: a build without dialects)' if args.reference else ''}.\n\n")
    szBody += ("| tool | refused | construct changed | not only blanks | not settled | "
               "template-structure score |\n|---|---|---|---|---|---|\n")
    for t in tools:
        s = stats[t]
        szScore = f"{100 * s['agree'] / s['pairs']:.1f}% ({s['agree']}/{s['pairs']})" if s["pairs"] else "-"
        szSettled = str(s["not settled"]) if t == "quillon" else "-"
        szName = {"input": "input as it is", "quillon": "quillon 2 H H H html,WORD"}.get(t, t)
        szBody += (f"| {szName} | {s['refused']} | {s['construct changed']} | {s['not only blanks']} | "
                   f"{szSettled} | {szScore} |\n")
    if args.reference:
        szBody += (f"\nWithout a template word (`2 H H H html`), {stats['quillon']['reference same']} of "
                   f"{nFiles} outputs are the same bytes as the reference build's.\n")
    print(szBody)
    (out / "report.txt").write_text("\n".join(aNotes) + "\n")
    log(f"details in {out / 'report.txt'}; {time.time() - tStart:.0f} s")
    if args.write:
        write_section(BENCH / "RESULTS.md", "templates_corpus.py", szBody, "# Results\n")


if __name__ == "__main__":
    main()
