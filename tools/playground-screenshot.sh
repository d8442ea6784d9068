#!/usr/bin/env bash
# Makes the README's pictures of the playground: builds the page and has
# headless Chromium draw it at 1280x800 and at a phone's 390x844, opened from
# a link with a small page as input.
#
#   tools/playground-screenshot.sh [OUTDIR]    (default docs/: playground.png, playground-phone.png)
#
# The page is built in build/web (the compiled engine kept there is reused).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUTDIR=$(realpath -m "${1:-$ROOT/docs}")
CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
PAGE_DIR=$ROOT/build/web

bash "$ROOT/web/build.sh" "$PAGE_DIR" >/dev/null

# The input goes into the link as the page itself would put it there:
# deflated, in base64url.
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
  quillon 2 H H H html
</pre>
</body></html>
'
FRAGMENT=$(node -e '
  const p = new URLSearchParams({unit: "2", indent: "H", line: "H", pre: "H", options: "html"});
  const z = require("node:zlib").deflateRawSync(Buffer.from(process.argv[1])).toString("base64url");
  process.stdout.write(p.toString() + "&z=" + z);' "$INPUT")

mkdir -p "$OUTDIR"
# --virtual-time-budget lets the page's scripts finish before the picture.
for shot in 1280,800:playground.png 390,844:playground-phone.png; do
  "$CHROMIUM" --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
    --window-size="${shot%%:*}" --virtual-time-budget=10000 --screenshot="$OUTDIR/${shot#*:}" \
    "file://$PAGE_DIR/index.html#$FRAGMENT" 2>/dev/null
  echo "wrote $OUTDIR/${shot#*:}"
done
