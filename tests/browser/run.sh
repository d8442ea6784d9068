#!/usr/bin/env bash
# The browser test: generated documents full of what trips a tag reader
# (tests/browser/adversarial.js), each formatted with the html layout and
# compared in headless Chromium before and after (tests/browser/run_test.js).
# Installs the pinned puppeteer-core into the build folder
# (tests/browser/node_modules.sh), as the playground's test does.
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

MODULES=$(bash "$HERE/node_modules.sh" "$BUILD") || skip "$MODULES"
NODE_PATH=$MODULES node "$HERE/run_test.js" "$QUILLON" "$CHROMIUM" "$COUNT" "$SEED" \
  "$BUILD/browser-failures"
