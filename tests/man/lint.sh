#!/usr/bin/env bash
# Fails when groff or mandoc has anything to say about the manual page: a
# warning there is usually a line that renders wrong for someone.
#
#   tests/man/lint.sh [PAGE]      PAGE defaults to man/quillon.1
set -u
page=${1:-$(cd "$(dirname "$0")/../.." && pwd)/man/quillon.1}
failed=0
ran=0
if command -v groff >/dev/null; then
  ran=1
  # -t: the page has a table, which man(1) passes through tbl.
  out=$(groff -t -man -ww -z "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "FAIL groff -t -man -ww -z"
    echo "$out" | sed 's/^/     /'
    failed=1
  else
    echo "ok   groff -t -man -ww -z"
  fi
fi
if command -v mandoc >/dev/null; then
  ran=1
  if out=$(mandoc -Tlint "$page" 2>&1) && [ -z "$out" ]; then
    echo "ok   mandoc -Tlint"
  else
    echo "FAIL mandoc -Tlint"
    echo "$out" | sed 's/^/     /'
    failed=1
  fi
fi
[ "$ran" = 1 ] || echo "SKIP: neither groff nor mandoc installed"
exit "$failed"
