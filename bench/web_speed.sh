#!/usr/bin/env bash
# The playground against the native filter, side by side in one run, on
# generated pages of about 2 MiB (and one editor-sized page):
#
#   bench/web_speed.sh [--runs N] [--quillon PATH] [--write]
#
# Builds the page (web/build.sh) and, unless given one, a Release quillon,
# into bench/out/web; installs the pinned puppeteer-core (tests/web) there;
# prints a Markdown table. --write puts it into bench/RESULTS.md between its
# own markers, leaving the other sections alone.
set -euo pipefail

BENCH=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$BENCH")
OUT=$BENCH/out/web
RUNS=11
QUILLON=
WRITE=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --quillon) QUILLON=$(realpath "$2"); shift 2 ;;
    --write) WRITE=1; shift ;;
    *) echo "usage: bench/web_speed.sh [--runs N] [--quillon PATH] [--write]" >&2; exit 2 ;;
  esac
done
CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser)}
mkdir -p "$OUT/bin" "$OUT/inputs"

if [ -z "$QUILLON" ]; then
  cmake --preset release >/dev/null && cmake --build --preset release -j2 --target quillon >/dev/null
  QUILLON=$ROOT/build-release/quillon
fi
bash "$ROOT/web/build.sh" "$OUT/page" >/dev/null
if [ ! -d "$OUT/node/node_modules/puppeteer-core" ]; then
  mkdir -p "$OUT/node"
  cp "$ROOT/tests/web/package.json" "$ROOT/tests/web/package-lock.json" "$OUT/node/"
  (cd "$OUT/node" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi

cc -O2 -std=c11 -o "$OUT/bin/gen_nested" "$BENCH/gen_nested.c" "$BENCH/nested_line.c"
cc -O2 -std=c11 -o "$OUT/bin/gen_site" "$BENCH/gen_site.c"
# site-2M: whole generated pages in path order up to 2 MiB, one document.
rm -rf "$OUT/inputs/site"
"$OUT/bin/gen_site" "$OUT/inputs/site" 200 >/dev/null
: > "$OUT/inputs/site-2M.html"
nUsed=0
while IFS= read -r szPage; do
  nSize=$(stat -c %s "$szPage")
  [ $((nUsed + nSize)) -le 2097152 ] || break
  cat "$szPage" >> "$OUT/inputs/site-2M.html"
  nUsed=$((nUsed + nSize))
done < <(find "$OUT/inputs/site" -name '*.html' | LC_ALL=C sort)
# nested-lines-2M: the multi-line page bench stands in for real pages with.
"$OUT/bin/gen_nested" 2097152 7 lines > "$OUT/inputs/nested-lines-2M.html"
# page-40K: one generated page of editor size.
cp "$(find "$OUT/inputs/site" -name '*.html' -size +36k -size -44k | LC_ALL=C sort | head -1)" \
  "$OUT/inputs/page-40K.html"

TABLE=$(NODE_PATH=$OUT/node/node_modules node "$BENCH/web_speed.js" "$OUT/page/index.html" \
  "$QUILLON" "$CHROMIUM" "$RUNS" site-2M="$OUT/inputs/site-2M.html" \
  nested-lines-2M="$OUT/inputs/nested-lines-2M.html" page-40K="$OUT/inputs/page-40K.html")

SECTION="## Playground

Written by \`bench/web_speed.sh\` on $(date -u '+%Y-%m-%d %H:%M') UTC at $(git -C "$ROOT" rev-parse --short HEAD), \
$RUNS rounds; medians. Each round runs \`quillon 2 D D D\` (process start included) with its output
to /dev/null and to a file, then the page's engine call through its worker (bytes in, output bytes back
in the page's thread) and in the page's own thread; decoding the output to text is timed apart. The page's
output is checked against the filter's first (SHA-256). Load average at the start: \
$(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores. \"Until drawn\" is one run of the page's own
update: the input put into the textarea, format, decode, draw (at most the first 1 MiB of output is
drawn); on the 2 MiB inputs most of it is the browser laying out the textarea (2.8 s for site-2M
alone, measured apart), once per paste or drop, not per keystroke.

$TABLE

Target: the page at most 3 times the native program's time on a 2 MiB page. The output here is
25 to 43 times the input (substring lists and tags left open pile indentation up), and the page has
to hold all of it, where the native program only writes it: the page's engine call is within 3x of
the native program writing a file on some inputs and not on others, and 6 to 7x of it writing to
/dev/null. The engine alone, output discarded, ran in 60 ms as WebAssembly against 23 ms native on
site-2M (node, measured apart).
"
echo "$SECTION"
if [ "$WRITE" = 1 ]; then
  python3 - "$BENCH/RESULTS.md" "$SECTION" <<'PY'
import pathlib, sys
path, body = pathlib.Path(sys.argv[1]), sys.argv[2]
begin, end = "<!-- web_speed.sh: begin -->\n", "<!-- web_speed.sh: end -->\n"
old = path.read_text()
if begin in old and end in old:
    head, rest = old.split(begin, 1)
    tail = rest.split(end, 1)[1]
else:
    head, tail = old.rstrip("\n") + "\n\n", ""
path.write_text(head + begin + body + end + tail)
PY
  echo "wrote $BENCH/RESULTS.md"
fi
