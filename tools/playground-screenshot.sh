#!/usr/bin/env bash
# Makes the README's picture of the playground: builds the page and has
# headless Chromium draw it, opened from a link with a small page as input.
#
#   tools/playground-screenshot.sh [OUT.png]    (default docs/playground.png)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(realpath -m "${1:-$ROOT/docs/playground.png}")
CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

bash "$ROOT/web/build.sh" "$WORK" >/dev/null

# The input goes into the link as the page itself would put it there.
INPUT='<!doctype html>
<html><head><title>Release notes</title>
<link rel="stylesheet" href="notes.css"></head><body>
<div class="notes"><h1>Release 0.2</h1>
<ul><li>Faster closing-tag search</li><li>A <b>playground</b> page</li>
<li>New <code>html</code> layout</li></ul>
<!-- draft: check the dates -->
<table><tr><td>Linux</td><td>yes</td></tr>
<tr><td>Windows</td><td>yes</td></tr></table></div>
<pre>
  quillon 2 D D D html
</pre>
</body></html>
'
FRAGMENT=$(node -e '
  const p = new URLSearchParams({unit: "2", indent: "D", line: "D", pre: "D", options: "html",
                                 input: process.argv[1]});
  process.stdout.write(p.toString());' "$INPUT")

mkdir -p "$(dirname "$OUT")"
# --virtual-time-budget lets the page's scripts finish before the picture.
"$CHROMIUM" --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
  --window-size=1280,760 --virtual-time-budget=10000 --screenshot="$OUT" \
  "file://$WORK/index.html#$FRAGMENT" 2>/dev/null
echo "wrote $OUT"
