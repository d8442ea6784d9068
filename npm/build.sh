#!/usr/bin/env bash
# Makes the npm package: npm/build.sh OUTDIR compiles the engine to
# WebAssembly for Node (one file, the WebAssembly inlined), assembles the
# package in OUTDIR/package with its EditorConfig reader bundled (so the
# tarball installs without a network), and writes OUTDIR/quillon-VERSION.tgz
# with npm pack. Prints the tarball's path on its last line.
#
# Needs em++ (Debian: emscripten) with node-acorn, node and npm; the
# EditorConfig reader comes from the registry, pinned by package-lock.json,
# and is installed again only when the lock file changes.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: npm/build.sh OUTDIR" >&2
  exit 2
fi
mkdir -p "$1"
OUT=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
for tool in em++ node npm; do
  command -v $tool >/dev/null || { echo "npm/build.sh: $tool not found" >&2; exit 1; }
done
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

PKG=$OUT/package
mkdir -p "$PKG/bin"

# The playground's binding and flags, for Node: instantiated synchronously,
# so that format() returns its result rather than a promise.
EMFLAGS=(-std=c++20 -O3 -fno-exceptions -msimd128 -msse2 -mbulk-memory -I"$ROOT"
  -sMODULARIZE=1 -sEXPORT_NAME=createQuillonEngine -sSINGLE_FILE=1 -sWASM_ASYNC_COMPILATION=0
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sENVIRONMENT=node -sFILESYSTEM=0
  -sEXPORTED_FUNCTIONS=_malloc,_free,_qw_format,_qw_text,_qw_text_size,_qw_changed,_qw_line_count,_qw_list,_qw_free)
SOURCES=("$ROOT/web/binding.cc" "$ROOT/cli/args.cc" "$ROOT"/engine/*.cc)
SUM=$( { printf '%s\n' "${EMFLAGS[@]}"; em++ --version 2>/dev/null | sed -n 1p;
         cat "${SOURCES[@]}" "$ROOT"/cli/args.h "$ROOT"/engine/*.h; } | sha256sum)
if [ ! -f "$OUT/engine.js" ] || [ "$SUM" != "$(cat "$OUT/engine.js.sum" 2>/dev/null)" ]; then
  em++ "${EMFLAGS[@]}" "${SOURCES[@]}" -o "$OUT/engine.tmp.js"
  mv "$OUT/engine.tmp.js" "$OUT/engine.js"
  echo "$SUM" > "$OUT/engine.js.sum"
fi
cp "$OUT/engine.js" "$PKG/engine.js"

if ! cmp -s "$HERE/package-lock.json" "$PKG/package-lock.json" || [ ! -d "$PKG/node_modules/editorconfig" ]; then
  rm -rf "$PKG/node_modules"
  cp "$HERE/package.json" "$HERE/package-lock.json" "$PKG/"
  (cd "$PKG" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
fi

VERSION=$(sed -n 's/^project(quillon VERSION \([^ )]*\).*/\1/p' "$ROOT/CMakeLists.txt")
cp "$HERE/index.js" "$HERE/settings.js" "$HERE/prettier.js" "$HERE/README.md" "$ROOT/LICENSE" "$PKG/"
cp "$HERE/bin/quillon.js" "$PKG/bin/"
# The version is the project's; the lock file keeps its own copy of it,
# which only npm reads.
sed "s/\"version\": \"0.0.0\"/\"version\": \"$VERSION\"/" "$HERE/package.json" > "$PKG/package.json"

rm -f "$OUT"/quillon-*.tgz
(cd "$PKG" && npm pack --pack-destination "$OUT" --loglevel=error >&2)
echo "$OUT/quillon-$VERSION.tgz"
