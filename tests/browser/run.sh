#!/usr/bin/env bash
# The browser test: generated documents full of what trips a tag reader
# (tests/browser/adversarial.js), each formatted with the html layout and
# compared in headless Chromium before and after (tests/browser/run_test.js).
# Installs the pinned puppeteer-core into the build folder
# (tests/browser/node_modules.sh), as the playground's test does.
#
#   tests/browser/run.sh BUILD_DIR QUILLON [COUNT] [SEED]
#   tests/browser/run.sh BUILD_DIR QUILLON --fuzz MINUTES [FIRST_SEED]
#
# The second form fuzzes: it runs rounds of 200 documents on seed after
# seed (from FIRST_SEED, by default the clock) until MINUTES have passed or
# a round fails, whose documents are kept and whose seed is printed, so that
# `run.sh BUILD QUILLON 200 SEED` repeats it.
#
# Without Chromium, node or npm (or when npm cannot install), the test is
# skipped with a message that says what is missing.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$1
QUILLON=$2
FUZZ_MINUTES=""
if [ "${3:-}" = "--fuzz" ]; then
  FUZZ_MINUTES=${4:?--fuzz needs the minutes to run}
  SEED=${5:-$(date +%s)}
  COUNT=200
else
  COUNT=${3:-1000}
  SEED=${4:-1}
fi
CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}

skip() {
  echo "SKIP: $*"
  exit 0
}
[ -n "$CHROMIUM" ] || skip "chromium not found (apt-get install chromium)"
command -v node >/dev/null || skip "node not found (apt-get install nodejs)"

MODULES=$(bash "$HERE/node_modules.sh" "$BUILD") || skip "$MODULES"
run_round() {
  NODE_PATH=$MODULES node "$HERE/run_test.js" "$QUILLON" "$CHROMIUM" "$COUNT" "$1" \
    "$BUILD/browser-failures"
}
if [ -z "$FUZZ_MINUTES" ]; then
  run_round "$SEED"
  exit
fi
END=$(($(date +%s) + 60 * FUZZ_MINUTES))
ROUNDS=0
while [ "$(date +%s)" -lt "$END" ]; do
  if ! run_round "$SEED"; then
    echo "FAIL: seed $SEED after $ROUNDS good rounds; repeat with: $0 $BUILD $QUILLON $COUNT $SEED"
    exit 1
  fi
  ROUNDS=$((ROUNDS + 1))
  SEED=$((SEED + 1))
done
echo "fuzzed $ROUNDS rounds of $COUNT documents, seeds up to $((SEED - 1)): no difference"
