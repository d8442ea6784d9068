#!/usr/bin/env python3
"""Lays out real-page corpora for the structure score and the rendering
check: documentation sets that Debian ships as packages, fetched with
`apt-get download` and unpacked with `dpkg-deb -x` (nothing is installed),
plus the machine's own /usr/share/doc. Each set becomes a folder of at most N
pages, drawn with a fixed seed so that every run and every tool sees the same
pages.

  bench/corpora.py [--sets A,B] [--per-set N] [--seed S] [--cache DIR]

Prints the folder of each set, one a line. The cache (default bench/.cache)
is outside git: the script writes a .gitignore that ignores all of it."""

import argparse
import random
import shutil
import subprocess
import sys
from pathlib import Path

BENCH = Path(__file__).resolve().parent

# name -> (Debian package or None for the machine's own folder, folder inside
# the unpacked package, what made the pages). Small sets on purpose: a few
# hundred pages of each kind of generator say as much as ten thousand.
SETS = {
    "sphinx": ("python3.11-doc", "usr/share/doc/python3.11/html", "Sphinx"),
    "doxygen": ("libjsoncpp-doc", "usr/share/doc/libjsoncpp-doc", "Doxygen"),
    "javadoc": ("junit4-doc", "usr/share/doc/junit4", "javadoc"),
    "gtkdoc": ("libglib2.0-doc", "usr/share/gtk-doc/html", "gtk-doc"),
    "asciidoc": ("git-doc", "usr/share/doc/git-doc", "asciidoc"),
    "haddock": ("libghc-aeson-doc", "usr/share/doc/libghc-aeson-doc/html", "Haddock"),
    "scribble": ("racket-doc", "usr/share/doc/racket", "Scribble"),
    "publican": ("debian-handbook", "usr/share/doc/debian-handbook/html/en-US", "Publican"),
    "usr-share-doc": (None, "/usr/share/doc", "packages' own pages"),
}


# As root apt hands the download to its own user, who cannot write into the
# cache; the download then works anyway but warns on every package.
APT_DOWNLOAD = ["apt-get", "download", "-qq", "-o", "APT::Sandbox::User=root"]


def log(szText):
    print(szText, file=sys.stderr, flush=True)


def pages_under(folder):
    return sorted((p for p in folder.rglob("*")
                   if p.suffix.lower() in (".html", ".htm") and p.is_file()
                   and not p.is_symlink()),
                  key=lambda p: bytes(p))


def unpack(szPackage, cache):
    """The folder the package is unpacked into, fetching it when missing."""
    dest = cache / "unpacked" / szPackage
    if (dest / ".done").exists():
        return dest
    debs = cache / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    aFound = sorted(debs.glob(f"{szPackage}_*.deb"))
    if not aFound:
        log(f"== apt-get download {szPackage}")
        r = subprocess.run(APT_DOWNLOAD + [szPackage], cwd=debs)
        if r.returncode != 0:
            # The package lists may be missing on a fresh machine.
            subprocess.run(["apt-get", "update", "-qq"])
            r = subprocess.run(APT_DOWNLOAD + [szPackage], cwd=debs)
        aFound = sorted(debs.glob(f"{szPackage}_*.deb"))
        if r.returncode != 0 or not aFound:
            raise RuntimeError(f"could not download {szPackage}")
    shutil.rmtree(dest, ignore_errors=True)
    dest.mkdir(parents=True)
    subprocess.run(["dpkg-deb", "-x", str(aFound[-1]), str(dest)], check=True)
    (dest / ".done").write_text(aFound[-1].name + "\n")
    return dest


def lay_out(szName, cache, nPerSet, nSeed):
    szPackage, szInside, _ = SETS[szName]
    source = Path(szInside) if szPackage is None else unpack(szPackage, cache) / szInside
    aPages = pages_under(source)
    if nPerSet and len(aPages) > nPerSet:
        aPages = sorted(random.Random(f"{nSeed}/{szName}").sample(aPages, nPerSet),
                        key=lambda p: bytes(p))
    dest = cache / "corpora" / szName
    shutil.rmtree(dest, ignore_errors=True)
    dest.mkdir(parents=True)
    for p in aPages:
        # Real files, not links: a tool that writes in place must not reach
        # the machine's own documentation.
        out = dest / p.relative_to(source)
        out.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(p, out)
    log(f"   {szName}: {len(aPages)} pages in {dest}")
    return dest


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sets", help=f"comma-separated sets (default all: {', '.join(SETS)})")
    parser.add_argument("--per-set", type=int, default=200,
                        help="pages drawn from each set, 0 for all (default 200)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the draw (default 1)")
    parser.add_argument("--cache", help="cache folder (default bench/.cache)")
    args = parser.parse_args()
    cache = Path(args.cache).resolve() if args.cache else BENCH / ".cache"
    cache.mkdir(parents=True, exist_ok=True)
    (cache / ".gitignore").write_text("*\n")
    aNames = args.sets.split(",") if args.sets else list(SETS)
    for szName in aNames:
        if szName not in SETS:
            sys.exit(f"corpora.py: no set {szName!r}; the sets: {', '.join(SETS)}")
    nFailed = 0
    for szName in aNames:
        try:
            print(lay_out(szName, cache, args.per_set, args.seed))
        except (RuntimeError, subprocess.CalledProcessError, OSError) as e:
            log(f"corpora.py: {szName}: {e}")
            nFailed += 1
    return 1 if nFailed else 0


if __name__ == "__main__":
    sys.exit(main())
