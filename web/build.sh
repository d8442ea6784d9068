#!/usr/bin/env bash
# Builds the playground: web/build.sh OUTDIR writes OUTDIR/index.html, one
# self-contained page (engine, WebAssembly, script and style inlined) that
# works when opened straight from the file system.
#
# Needs em++ (Debian: emscripten) and its JavaScript optimiser's acorn module
# (Debian: node-acorn, found through NODE_PATH).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: web/build.sh OUTDIR" >&2
  exit 2
fi
OUT=$1
WEB=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$WEB")

command -v em++ >/dev/null || { echo "web/build.sh: em++ not found (apt-get install emscripten)" >&2; exit 1; }
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The compiled engine is kept beside the page and made again only when its
# sources or flags change: compiling takes minutes, assembling the page a
# moment, and most changes to the playground touch only its script and style.
EMFLAGS=(-std=c++20 -O3 -fno-exceptions -msimd128 -msse2 -mbulk-memory -I"$ROOT"
  -sMODULARIZE=1 -sEXPORT_NAME=createQuillonEngine -sSINGLE_FILE=1
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web,worker -sFILESYSTEM=0
  -sEXPORTED_FUNCTIONS=_malloc,_free,_qw_format,_qw_text,_qw_text_size,_qw_changed,_qw_line_count,_qw_list,_qw_free)
ENGINE_SOURCES=("$WEB/binding.cc" "$ROOT/cli/args.cc" "$ROOT"/cli/args.h "$ROOT"/engine/*)
ENGINE_SUM=$( { printf '%s\n' "${EMFLAGS[@]}"; em++ --version 2>/dev/null | sed -n 1p; cat "${ENGINE_SOURCES[@]}"; } | sha256sum)
ENGINE_JS=$OUT/.engine.js

# -O3 and no exceptions: the engine neither throws nor catches, and the page
# is measured against the native program. -msse2 with -msimd128 turns the
# engine's SSE2 scanning loops into WebAssembly vector code (the engine alone
# ran in 60 ms instead of 92 on bench's 2 MiB page; native: 23), and
# -mbulk-memory makes memcpy and memset single instructions; browsers have
# had both since 2021. SINGLE_FILE inlines the WebAssembly, because a file://
# page may not fetch a file beside it.
if [ ! -f "$ENGINE_JS" ] || [ "$ENGINE_SUM" != "$(cat "$ENGINE_JS.sum" 2>/dev/null)" ]; then
  em++ "${EMFLAGS[@]}" "$WEB/binding.cc" "$ROOT/cli/args.cc" "$ROOT"/engine/*.cc -o "$WORK/engine.js"
  mv "$WORK/engine.js" "$ENGINE_JS"
  echo "$ENGINE_SUM" > "$ENGINE_JS.sum"
fi

# The version the report button quotes: the project's, and the commit when
# the page is built from a git checkout.
VERSION=$(sed -n 's/^project(quillon VERSION \([^ )]*\).*/\1/p' "$ROOT/CMakeLists.txt")
COMMIT=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || true)
[ -z "$COMMIT" ] || VERSION="$VERSION ($COMMIT)"

python3 - "$WEB" "$ENGINE_JS" "$OUT/index.html" "$VERSION" <<'PY'
import html, pathlib, re, sys

web, engine_js, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
parts = {
    "@@STYLE@@": (web / "playground.css").read_text(encoding="utf-8"),
    "@@ENGINE@@": engine_js.read_text(encoding="utf-8"),
    "@@FORMAT@@": (web / "format.js").read_text(encoding="utf-8"),
    "@@SCRIPT@@": (web / "playground.js").read_text(encoding="utf-8"),
    "@@VERSION@@": html.escape(sys.argv[4]),
}
page = (web / "index.html").read_text(encoding="utf-8")
for key, text in parts.items():
    # Inlined text must not end its own element early.
    if re.search(r"</(script|style)|<!--", text, re.IGNORECASE):
        sys.exit(f"web/build.sh: {key} holds a closing tag or comment opener")
    page = page.replace(key, text)
out.write_text(page, encoding="utf-8")
PY
echo "wrote $OUT/index.html ($(wc -c < "$OUT/index.html") bytes)"
