#!/usr/bin/env bash
# Renders each page in tests/render/pages before and after "quillon WORDS"
# (default "2 D D D html") and fails when what a reader gets differs, or when
# a second run changes the output. Two readers: w3m's dump, and, given a
# build folder to install puppeteer-core into, headless Chromium (its
# innerText, every element's attributes, the text of scripts and styles:
# tests/browser/browser_render.js). Skips (status 0, "SKIP:") without w3m;
# without Chromium, node or npm it says so and checks with w3m alone.
#
#   tests/render/run.sh QUILLON [BUILD_DIR [WORDS...]]
set -u
quillon=${1:?usage: $0 QUILLON [BUILD_DIR [WORDS...]]}
build=${2:-}
shift $(($# < 2 ? $# : 2))
words=("$@")
[ ${#words[@]} -gt 0 ] || words=(2 D D D html)
if ! command -v w3m >/dev/null; then
  echo "SKIP: w3m is not installed (apt-get install w3m)"
  exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { w3m -dump -T text/html -cols 200 -O UTF-8 -I UTF-8; }

chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
modules=
if [ -z "$build" ]; then
  echo "note: no build folder given: w3m only"
elif [ -z "$chromium" ] || ! command -v node >/dev/null; then
  echo "note: chromium or node not found: w3m only"
elif ! modules=$(bash "$here/../browser/node_modules.sh" "$build"); then
  echo "note: $modules: w3m only"
  modules=
fi

failed=0
: > "$work/pairs"
for page in "$here"/pages/*.html; do
  name=$(basename "$page")
  "$quillon" "${words[@]}" < "$page" > "$work/$name.once" || { echo "FAIL $name: status $?"; failed=1; continue; }
  "$quillon" "${words[@]}" < "$work/$name.once" > "$work/twice"
  render < "$page" > "$work/want"
  render < "$work/$name.once" > "$work/got"
  if ! cmp -s "$work/want" "$work/got"; then
    echo "FAIL $name: renders differently"
    diff -u "$work/want" "$work/got" | sed 's/^/     /'
    failed=1
  elif ! cmp -s "$work/$name.once" "$work/twice"; then
    echo "FAIL $name: a second run changes the output"
    failed=1
  elif cmp -s "$page" "$work/$name.once"; then
    # A page the layout leaves alone proves nothing.
    echo "FAIL $name: nothing was re-indented"
    failed=1
  else
    echo "ok   $name (w3m)"
  fi
  printf '%s\t%s\n' "$page" "$work/$name.once" >> "$work/pairs"
done

if [ -n "$modules" ]; then
  # One browser for all pages; a line per page, null when Chromium reads
  # both the same.
  if ! NODE_PATH=$modules node "$here/../browser/browser_render.js" "$work/pairs" "$chromium" \
       > "$work/chromium"; then
    echo "FAIL Chromium could not be driven"
    failed=1
  fi
  while IFS= read -r line; do
    name=$(basename "$(sed 's/^{"page":"\([^"]*\)".*/\1/' <<< "$line")")
    case $line in
      *'"diff":null}') echo "ok   $name (Chromium)" ;;
      *) echo "FAIL $name: Chromium reads it differently: $line"; failed=1 ;;
    esac
  done < "$work/chromium"
fi
exit $failed
