#!/usr/bin/env bash
# The playground's test: builds the page with emscripten, installs the pinned
# puppeteer-core with npm ci, and runs page_test.js against the built filter.
#
#   tests/web/run.sh BUILD_DIR QUILLON
#
# Without em++, Chromium, node or npm (or when npm cannot install), the test
# is skipped with a message that says what is missing.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$1
QUILLON=$2
CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}

skip() {
  echo "SKIP: $*"
  exit 0
}
command -v em++ >/dev/null || skip "em++ not found (apt-get install emscripten node-acorn)"
[ -n "$CHROMIUM" ] || skip "chromium not found (apt-get install chromium)"
command -v node >/dev/null || skip "node not found"
command -v npm >/dev/null || skip "npm not found"

# The page is built again only when what it is made of changed (by content:
# a rebase touches every file it rewrites).
PAGE=$BUILD/web/index.html
SUM=$(cat "$ROOT"/web/* "$ROOT"/engine/* "$ROOT"/cli/args.* | sha256sum)
if [ ! -f "$PAGE" ] || [ "$SUM" != "$(cat "$BUILD/web/sources.sum" 2>/dev/null)" ]; then
  bash "$ROOT/web/build.sh" "$BUILD/web"
  echo "$SUM" > "$BUILD/web/sources.sum"
fi

# The node modules live in the build folder, installed again only when the
# lock file changes.
NODE_DIR=$BUILD/web-node
if ! cmp -s "$HERE/package-lock.json" "$NODE_DIR/package-lock.json" ||
   [ ! -d "$NODE_DIR/node_modules/puppeteer-core" ]; then
  rm -rf "$NODE_DIR"
  mkdir -p "$NODE_DIR"
  cp "$HERE/package.json" "$HERE/package-lock.json" "$NODE_DIR/"
  # No install scripts: nothing downloads a browser; the system's is used.
  (cd "$NODE_DIR" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    { rm -rf "$NODE_DIR"; skip "npm ci could not install puppeteer-core"; }
fi

NODE_PATH=$NODE_DIR/node_modules node "$HERE/page_test.js" "$PAGE" "$QUILLON" "$CHROMIUM"
