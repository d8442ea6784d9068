#!/usr/bin/env bash
# The pixel check: each page of tests/render/pages is formatted with the html
# layout and HTML's own lists, without a width, with the files form's default
# width and with a narrow one, and tests/render/pixels.js compares Chromium's
# screenshots of each page before and after at a desktop and a phone width,
# with the page's own stylesheets (files beside it), JavaScript off. Fails
# when any page looks different; a page that differs from itself between two
# loads is reported and not compared. Skips (status 0, "SKIP:") without
# Chromium, node or npm.
#
#   tests/render/pixels.sh QUILLON BUILD_DIR
set -uo pipefail
quillon=${1:?usage: $0 QUILLON BUILD_DIR}
build=${2:?usage: $0 QUILLON BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || { echo "SKIP: chromium not found (apt-get install chromium)"; exit 0; }
command -v node >/dev/null || { echo "SKIP: node not found (apt-get install nodejs)"; exit 0; }
modules=$(bash "$here/../browser/node_modules.sh" "$build") || { echo "SKIP: $modules"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$here/pages" "$work/before"
afters=()
# A width of 30 lays out nearly every element over lines: the breaks a width
# adds are all tried on pages this small.
for words in "html" "html,w120" "html,w30"; do
  after="$work/$words"
  cp -R "$here/pages" "$after"
  while IFS= read -r -d '' page; do
    rel=${page#"$work/before/"}
    if ! "$quillon" 2 H H H "$words" < "$page" > "$after/$rel"; then
      echo "FAIL $rel: quillon 2 H H H $words failed"
      exit 1
    fi
  done < <(find "$work/before" -type f \( -name '*.html' -o -name '*.htm' \) -print0)
  afters+=("$after")
done
failures="$build/pixel-failures"
rm -rf "$failures"
NODE_PATH=$modules node "$here/pixels.js" "$chromium" "$failures" "$work/before" "${afters[@]}"
