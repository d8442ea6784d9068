#!/usr/bin/env bash
# Formats pages with "quillon 2 H H H html", formats the output again, and
# checks with check_tokens.js that every script's JavaScript tokens and
# every style's CSS tokens are unchanged, data blocks are untouched, moved
# blocks end at their start tag's column, and the second run changes
# nothing. PAGES are files or folders (every *.html under them); without
# any, the rendering pages in tests/render/pages. Skips (status 0, "SKIP:")
# without node-acorn, node or npm.
#
#   tests/tokens/run.sh QUILLON BUILD_DIR [PAGES...]
set -uo pipefail
quillon=${1:?usage: $0 QUILLON BUILD_DIR [PAGES...]}
build=${2:?usage: $0 QUILLON BUILD_DIR [PAGES...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
acorn=/usr/share/nodejs/acorn
if [ ! -f "$acorn/package.json" ]; then
  echo "SKIP: node-acorn is not installed (apt-get install node-acorn)"
  exit 0
fi
command -v node >/dev/null || { echo "SKIP: node is not installed"; exit 0; }

# parse5 and the CSS tokenizer, pinned by the lock file beside this script,
# installed again only when it changed.
modules=$build/tokens-node
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" ||
   [ ! -d "$modules/node_modules/parse5" ]; then
  command -v npm >/dev/null || { echo "SKIP: npm is not installed"; exit 0; }
  rm -rf "$modules"
  mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  if ! (cd "$modules" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2); then
    rm -rf "$modules"
    echo "SKIP: npm ci could not install parse5 and @csstools/css-tokenizer"
    exit 0
  fi
fi

[ $# -gt 0 ] || set -- "$here"/../render/pages/*.html
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
n=0
: > "$work/pairs"
while IFS= read -r -d '' page; do
  n=$((n + 1))
  once=$work/$n.once
  if ! "$quillon" 2 H H H html < "$page" > "$once"; then
    echo "FAIL $page: status $?"
    failed=1
    continue
  fi
  "$quillon" 2 H H H html < "$once" > "$work/twice"
  if ! cmp -s "$once" "$work/twice"; then
    echo "FAIL $page: a second run changes the output"
    failed=1
  fi
  printf '%s\t%s\n' "$page" "$once" >> "$work/pairs"
done < <(find "$@" -type f -name '*.html' -print0 | sort -z)

NODE_PATH=$modules/node_modules:$(dirname "$acorn") node "$here/check_tokens.js" "$work/pairs" || failed=1
exit $failed
