#!/usr/bin/env bash
# Renders each page in tests/render/pages with a text browser before and after
# "quillon 2 D D D html" and fails when the text a reader sees differs, or
# when a second run changes the output. Skips (status 0, "SKIP:") without w3m.
#
#   tests/render/run.sh QUILLON
set -u
quillon=${1:?usage: $0 QUILLON}
if ! command -v w3m >/dev/null; then
  echo "SKIP: w3m is not installed (apt-get install w3m)"
  exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { w3m -dump -T text/html -cols 200 -O UTF-8 -I UTF-8; }

failed=0
for page in "$here"/pages/*.html; do
  name=$(basename "$page")
  "$quillon" 2 D D D html < "$page" > "$work/once" || { echo "FAIL $name: status $?"; failed=1; continue; }
  "$quillon" 2 D D D html < "$work/once" > "$work/twice"
  render < "$page" > "$work/want"
  render < "$work/once" > "$work/got"
  if ! cmp -s "$work/want" "$work/got"; then
    echo "FAIL $name: renders differently"
    diff -u "$work/want" "$work/got" | sed 's/^/     /'
    failed=1
  elif ! cmp -s "$work/once" "$work/twice"; then
    echo "FAIL $name: a second run changes the output"
    failed=1
  elif cmp -s "$page" "$work/once"; then
    # A page the layout leaves alone proves nothing.
    echo "FAIL $name: nothing was re-indented"
    failed=1
  else
    echo "ok   $name"
  fi
done
exit $failed
