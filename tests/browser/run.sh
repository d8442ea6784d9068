#!/usr/bin/env bash
# The browser test: generated documents full of what trips a tag reader
# (tests/browser/adversarial.js), each formatted with the html layout and
# compared in headless Chromium before and after (tests/browser/run_test.js).
# Installs the pinned puppeteer-core with npm ci into the build folder, as the
# playground's test does.
#
#   tests/browser/run.sh BUILD_DIR QUILLON [COUNT] [SEED]
#
# Without Chromium, node or npm (or when npm cannot install), the test is
# skipped with a message that says what is missing.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$1
QUILLON=$2
COUNT=${3:-1000}
SEED=${4:-1}
CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}

skip() {
  echo "SKIP: $*"
  exit 0
}
[ -n "$CHROMIUM" ] || skip "chromium not found (apt-get install chromium)"
command -v node >/dev/null || skip "node not found (apt-get install nodejs)"

# The node modules live in the build folder, installed again only when the
# lock file changes.
NODE_DIR=$BUILD/browser-node
if ! cmp -s "$HERE/package-lock.json" "$NODE_DIR/package-lock.json" ||
   [ ! -d "$NODE_DIR/node_modules/puppeteer-core" ]; then
  command -v npm >/dev/null || skip "npm not found (apt-get install npm)"
  rm -rf "$NODE_DIR"
  mkdir -p "$NODE_DIR"
  cp "$HERE/package.json" "$HERE/package-lock.json" "$NODE_DIR/"
  # No install scripts: nothing downloads a browser; the system's is used.
  (cd "$NODE_DIR" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    { rm -rf "$NODE_DIR"; skip "npm ci could not install puppeteer-core"; }
fi

NODE_PATH=$NODE_DIR/node_modules node "$HERE/run_test.js" "$QUILLON" "$CHROMIUM" "$COUNT" "$SEED" \
  "$BUILD/browser-failures"
