#!/usr/bin/env bash
# html5lib's tree-construction documents through the html layout, compared in
# headless Chromium before and after (tests/browser/html5lib_test.js). The
# documents come from Debian's golang-golang-x-net-dev, fetched with
# `apt-get download` and unpacked into the build folder (nothing installed).
#
#   tests/browser/html5lib.sh BUILD_DIR QUILLON
#
# Without Chromium, node, npm or the package, the test is skipped with a
# message that says what is missing.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$1
QUILLON=$2
CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
PACKAGE=golang-golang-x-net-dev
DATA=$BUILD/html5lib

skip() {
  echo "SKIP: $*"
  exit 0
}
[ -n "$CHROMIUM" ] || skip "chromium not found (apt-get install chromium)"
command -v node >/dev/null || skip "node not found (apt-get install nodejs)"
command -v apt-get >/dev/null || skip "apt-get not found: the documents come from a Debian package"

if [ ! -f "$DATA/.done" ]; then
  rm -rf "$DATA"
  mkdir -p "$DATA/deb"
  # The package lists may be missing on a fresh machine.
  (cd "$DATA/deb" && { apt-get download -qq "$PACKAGE" 2>/dev/null ||
    { apt-get update -qq && apt-get download -qq "$PACKAGE"; }; }) ||
    skip "could not download $PACKAGE (apt-get download)"
  dpkg-deb -x "$DATA"/deb/"$PACKAGE"_*.deb "$DATA/unpacked"
  touch "$DATA/.done"
fi
DAT_DIR=$(find "$DATA/unpacked" -type d -path '*/html/testdata/webkit' | head -n 1)
[ -n "$DAT_DIR" ] || skip "$PACKAGE holds no html/testdata/webkit"

MODULES=$(bash "$HERE/node_modules.sh" "$BUILD") || skip "$MODULES"
NODE_PATH=$MODULES node "$HERE/html5lib_test.js" "$QUILLON" "$CHROMIUM" "$DAT_DIR" \
  "$BUILD/html5lib-failures"
