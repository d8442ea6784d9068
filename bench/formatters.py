"""The other formatters the bench scripts run beside quillon, and the tools
they need, installed when missing: Debian packages with apt-get, the npm
formatters with `npm ci` from bench/peers/package-lock.json into
bench/peers/node_modules (beside the lock file, whatever scratch folder a run
uses, so every run finds them). Shared by run.py and render_check.py."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

BENCH = Path(__file__).resolve().parent
NPM_DIR = BENCH / "peers"
NPM_BIN = NPM_DIR / "node_modules" / ".bin"
# What bench/peers/package.json brings: the formatters, parse5 for the
# structure score, puppeteer-core for the rendering check in Chromium.
NPM_MODULES = ("js-beautify", "prettier", "parse5", "puppeteer-core")

# tidy writes the page even when it finds errors (status 2) only with
# --force-output; without it a page with errors gives no output at all.
TIDY_ARGS = ("-quiet", "-indent", "--show-warnings", "no", "--show-errors", "0",
             "--force-output", "yes", "--tidy-mark", "no", "--wrap", "0")

# name -> command line (a page on standard input, the result on standard
# output) and the exit statuses that mean "written".
FORMATTERS = {
    "tidy": (("tidy",) + TIDY_ARGS, {0, 1, 2}),
    "js-beautify": ((str(NPM_BIN / "html-beautify"),), {0}),
    "prettier": ((str(NPM_BIN / "prettier"), "--parser", "html"), {0}),
}

# Debian package of each command the scripts may want.
APT_PACKAGES = {"tidy": "tidy", "strace": "strace", "w3m": "w3m", "chromium": "chromium",
                "node": "nodejs", "npm": "npm"}


def log(szText):
    print(szText, file=sys.stderr, flush=True)


def have(szCommand):
    return shutil.which(szCommand) is not None or os.access(szCommand, os.X_OK)


def available(szName):
    return have(FORMATTERS[szName][0][0])


def install(aCommands, bNpm):
    """Installs the Debian packages of the missing commands, and the npm
    formatters when bNpm and they are missing. Failure is reported, not fatal:
    a missing tool only leaves out its own rows."""
    aMissing = sorted({APT_PACKAGES[c] for c in aCommands if not have(c)})
    bNpmMissing = bNpm and not all((NPM_DIR / "node_modules" / m).exists() for m in NPM_MODULES)
    if bNpmMissing:
        aMissing += [APT_PACKAGES[c] for c in ("node", "npm") if not have(c)]
    if aMissing:
        log(f"== installing {' '.join(aMissing)}")
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        bOk = subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends",
                              *aMissing], env=env, stdout=subprocess.DEVNULL).returncode == 0
        if not bOk:
            subprocess.run(["apt-get", "update", "-qq"], env=env)
            bOk = subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends",
                                  *aMissing], env=env, stdout=subprocess.DEVNULL).returncode == 0
        if not bOk:
            log(f"could not install {' '.join(aMissing)}: their rows are left out")
    if bNpmMissing:
        if have("npm"):
            log(f"== npm ci in {NPM_DIR}")
            if subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"],
                              cwd=NPM_DIR, stdout=subprocess.DEVNULL).returncode != 0:
                log("npm ci failed: js-beautify, prettier, parse5 and puppeteer-core are left out")
        else:
            log("npm is missing: js-beautify, prettier, parse5 and puppeteer-core are left out")


def _first_line(aArgv):
    try:
        r = subprocess.run(aArgv, capture_output=True, text=True, timeout=60)
        szOut = (r.stdout or r.stderr).strip()
        return szOut.splitlines()[0] if szOut else "?"
    except (OSError, subprocess.TimeoutExpired):
        return "not installed"


def versions():
    """(name, version) of each peer and of what runs them."""
    return [
        ("tidy", _first_line(["tidy", "--version"])),
        ("js-beautify", _first_line([FORMATTERS["js-beautify"][0][0], "--version"])),
        ("prettier", _first_line([FORMATTERS["prettier"][0][0], "--version"])),
        ("node", _first_line(["node", "--version"])),
        ("w3m", _first_line(["w3m", "-version"])),
        ("strace", _first_line(["strace", "-V"])),
    ]
