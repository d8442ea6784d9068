#!/usr/bin/env bash
# Runs quillon.exe under Wine as an editor on Windows would, and compares
# what comes back byte for byte with what Windows text mode implies: CR LF
# lines in, CR LF lines out (the line ends the filter adds too), a lone LF
# out as CR LF, and a Ctrl-Z byte kept as text.
#
#   tests/windows/run.sh build-windows/quillon.exe
#
# Wine runs in a scratch prefix (QUILLON_WINEPREFIX, default under /tmp),
# made on first use; WINE names the Wine loader if it is not on the path.
set -uo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 PATH/TO/quillon.exe" >&2
  exit 2
fi
exe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
samples="$here/../../examples"

wine=${WINE:-$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)}
if [ ! -x "$wine" ]; then
  echo "no Wine loader found (tried wine64, wine, /usr/lib/wine/wine64)" >&2
  exit 2
fi
export WINEDEBUG=-all
export WINEPREFIX=${QUILLON_WINEPREFIX:-/tmp/quillon-wineprefix-$(id -u)}
wineserver=$(dirname "$(realpath "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)

scratch=$(mktemp -d /tmp/quillon-windows-XXXXXX)
finish() {
  rm -rf "$scratch"
  # The prefix's server would linger a few seconds after the last program.
  [ -n "$wineserver" ] && "$wineserver" -k 2>/dev/null
}
trap finish EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  started=$(date +%s)
  "$wine" wineboot -i >"$scratch/wineboot.log" 2>&1
  echo "made the Wine prefix $WINEPREFIX in $(($(date +%s) - started)) s"
fi

passed=0
failed=0
skipped=0

pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $1"
  shift
  for line in "$@"; do echo "  $line"; done
}
skip() {
  skipped=$((skipped + 1))
  echo "skip: $1"
}

# A file's first bytes, for a failure report; and a whole stream in hex.
show() { od -An -c "$1" | head -n 6; }
hex() { od -An -v -tx1 | tr -d ' \n'; }

# Compares $scratch/out, $scratch/err and $status with what a case wants.
# Arguments: name, status, file with the wanted output, file with the wanted
# standard error.
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  local problems=()
  [ "$status" = "$want_status" ] || problems+=("status $status, want $want_status")
  if ! cmp -s "$scratch/out" "$want_out"; then
    problems+=("output:" "$(show "$scratch/out")" "want:" "$(show "$want_out")")
  fi
  if ! cmp -s "$scratch/err" "$want_err"; then
    problems+=("standard error:" "$(show "$scratch/err")" "want:" "$(show "$want_err")")
  fi
  if [ ${#problems[@]} -eq 0 ]; then pass; else fail "$name" "${problems[@]}"; fi
}

# Runs quillon.exe ARGS... with $scratch/in as standard input.
run() {
  "$wine" "$exe" "$@" <"$scratch/in" >"$scratch/out" 2>"$scratch/err"
  status=$?
}

: >"$scratch/empty"

# format NAME INPUT WANT ARGS...: INPUT and WANT in printf %b notation.
format() {
  local name=$1
  printf '%b' "$2" >"$scratch/in"
  printf '%b' "$3" >"$scratch/want"
  shift 3
  run "$@"
  check "$name" 0 "$scratch/want" "$scratch/empty"
}

format "CR LF lines, the added line ends too" \
  '<div><ul><li>a</li>\r\n<li>b</li></ul></div>\r\n' \
  '<div>\r\n  <ul>\r\n    <li>a</li>\r\n    <li>b</li>\r\n  </ul>\r\n</div>\r\n' 2 D D D
format "a lone LF leaves as CR LF" '<ul><li>a</li>\n' '<ul>\r\n  <li>a</li>\r\n' 2 D D D
format "Ctrl-Z is text, and what follows it is kept" \
  '<div>\r\na\x1ab\r\n<li>c\r\n' '<div>\r\n  a\x1ab\r\n  <li>\r\n    c\r\n' 2 D D D
format "a lone CR stays" '<div>a\rb\r\n' '<div>\r\n  a\rb\r\n' 2 D D D
format "zero byte and no final line end" '<div>a\0b\r\nx' '<div>\r\n  a\0b\r\n  x' 2 D D D
format "first line's blanks are the base" '\t  <div>\r\nx\r\n' '\t  <div>\r\n\t    x\r\n' \
  2 D D D
format "tab unit" '<div>\r\nx\r\n' '<div>\r\n\tx\r\n' t D D D
format "comments removed with five arguments" '<!-- a -->\r\nx\r\n' '\r\nx\r\n' 2 D D D rcmt
format "pre keeps its layout" '<pre>\r\n   a\r\n</pre>\r\n<div>x\r\n' \
  '<pre>\r\n   a\r\n</pre>\r\n<div>\r\n  x\r\n' 2 D D D
format "empty input" '' '' 2 D D D

# The bundled sample, with LF and with CR LF lines: the same CR LF result.
perl -pe 's/\n/\r\n/' "$samples/sample.formatted.html" >"$scratch/want"
for ends in LF "CR LF"; do
  if [ "$ends" = LF ]; then
    cp "$samples/sample.html" "$scratch/in"
  else
    perl -pe 's/\n/\r\n/' "$samples/sample.html" >"$scratch/in"
  fi
  run 2 D D D
  check "bundled sample, $ends lines" 0 "$scratch/want" "$scratch/empty"
done

# Far longer than any read: the CR LF joining must not cut the line.
word=$(head -c 200000 /dev/zero | tr '\0' w)
printf '<div>\r\n  %s  %s\r\n' "$word" "$word" >"$scratch/in"
cp "$scratch/in" "$scratch/want"
run 2 D D D
check "long CR LF line" 0 "$scratch/want" "$scratch/empty"

# A CR at the end of one read and its LF at the start of the next are still
# one line end: the pause makes the pipe deliver them in two reads.
printf '<div>\r\n  x\r\n' >"$scratch/want"
{
  printf '<div>\r'
  sleep 0.5
  printf '\nx\r\n'
} | "$wine" "$exe" 2 D D D >"$scratch/out" 2>"$scratch/err"
status=$?
check "CR and LF in different reads" 0 "$scratch/want" "$scratch/empty"

# A producer that sends a line and waits gets that line's result before it
# sends the next, with no line end added and with some.
for row in '<div>\r\n|x\r\n|<div>\r\n  x\r\n' '<ul><li>a</li>\r\n|</ul>\r\n|<ul>\r\n  <li>a</li>\r\n</ul>\r\n'; do
  IFS='|' read -r first second whole <<<"$row"
  printf '%b' "$whole" >"$scratch/want"
  rm -f "$scratch/out" "$scratch/answered"
  {
    printf '%b' "$first"
    for _ in $(seq 100); do
      if [ -s "$scratch/out" ]; then
        touch "$scratch/answered"
        break
      fi
      sleep 0.1
    done
    printf '%b' "$second"
  } | "$wine" "$exe" 2 D D D >"$scratch/out" 2>"$scratch/err"
  status=$?
  if [ -e "$scratch/answered" ]; then
    check "line answered before the next is sent: $first" 0 "$scratch/want" "$scratch/empty"
  else
    fail "line answered before the next is sent: $first" "no output within 10 s"
  fi
done

# Banner and statuses. Standard input is a file here, not a console: no
# prompt, no wait, and no console code page, so the rule is the two-byte form.
banner_ok() {
  [ "$(head -c 54 "$scratch/out" | hex)" = "$(printf 'a6ac%.0s' {1..26})0d0a" ] &&
    grep -qaxF $' Quillon\r' "$scratch/out" &&
    grep -qax $'  Usage : quillon UNIT .*\r' "$scratch/out" &&
    grep -qax $'  Homepage : [^ ]*\r' "$scratch/out" &&
    ! grep -qa 'Press any key' "$scratch/out"
}
printf '<div>\r\n' >"$scratch/in"
for row in "2:" "2:2 D D" "0:--help" "0:-h"; do
  want_status=${row%%:*}
  read -ra args <<<"${row#*:}"
  run "${args[@]}"
  if [ "$status" = "$want_status" ] && banner_ok && [ ! -s "$scratch/err" ]; then
    pass
  else
    fail "banner for '${row#*:}'" "status $status, want $want_status" "$(show "$scratch/out")"
  fi
done
run --version
if [ "$status" = 0 ] && grep -qaE '^quillon [0-9.]+'$'\r''$' "$scratch/out"; then
  pass
else
  fail "--version" "status $status" "$(show "$scratch/out")"
fi

# cmd.exe passes a pattern as typed: quillon.exe expands it itself, with
# backslashes, skipping what a folder walk skips.
mkdir -p "$scratch/site/sub" "$scratch/site/node_modules/pkg"
for page in site/b.html site/a.html site/sub/c.html site/node_modules/pkg/d.html; do
  printf '<ul><li>a</li>\r\n' >"$scratch/$page"
done
printf '<ul><li>a</li>\r\n' >"$scratch/site/e.txt"
for row in 'site\*.html|site/a.html\r\nsite/b.html\r\n' \
  'site\**\*.html|site/a.html\r\nsite/b.html\r\nsite/sub/c.html\r\n' \
  'site\?.*|site/a.html\r\nsite/b.html\r\nsite/e.txt\r\n'; do
  pattern=${row%%|*}
  printf '%b' "${row#*|}" >"$scratch/want"
  (cd "$scratch" && "$wine" "$exe" --check --quiet "$pattern" <"$scratch/empty" \
    >"$scratch/out" 2>"$scratch/err")
  status=$?
  check "pattern $pattern expanded" 1 "$scratch/want" "$scratch/empty"
done

# A console, which Wine makes of a terminal: script(1) provides one.
if script -qec true /dev/null </dev/null >/dev/null 2>&1; then
  # The console decodes UTF-8 after chcp 65001: the rule is drawn in UTF-8.
  rm -f "$scratch/out"
  winexe="Z:${exe//\//\\}"
  script -qec "$(printf '%q' "$wine") cmd /c 'chcp 65001 >NUL & $winexe --help' \
    >$(printf '%q' "$scratch/out")" /dev/null </dev/null >/dev/null 2>&1
  if [ "$(head -c 6 "$scratch/out" | hex)" = e29481e29481 ]; then
    pass
  else
    fail "banner rule on a UTF-8 console" "$(show "$scratch/out")"
  fi

  # Too few arguments at a console: the prompt, then the program waits for
  # one key, without Enter. The wait needs standard output on the console
  # too, so the output is taken from script's record of the terminal.
  rm -f "$scratch/out" "$scratch/done" "$scratch/waited"
  {
    for _ in $(seq 200); do
      grep -q 'Press any key' "$scratch/out" 2>/dev/null && break
      sleep 0.1
    done
    sleep 0.5
    [ -e "$scratch/done" ] || touch "$scratch/waited"
    printf x
  } | script -qfec "$(printf '%q' "$wine") $(printf '%q' "$exe") 2 D D; \
    echo \$? >$(printf '%q' "$scratch/done")" "$scratch/out" >/dev/null 2>&1
  status=$(cat "$scratch/done" 2>/dev/null)
  if [ "$status" = 2 ] && [ -e "$scratch/waited" ] &&
    grep -qa 'Press any key to continue \. \. \.' "$scratch/out"; then
    pass
  else
    fail "banner at a console waits for a key" "status $status" \
      "waited: $([ -e "$scratch/waited" ] && echo yes || echo no)" "$(show "$scratch/out")"
  fi
else
  skip "console cases (script(1) could not provide a terminal)"
fi
skip "Ctrl-Z typed at a console ends the input (Wine's terminal console hands Ctrl-Z to the terminal, which suspends the program)"

# Failures of the streams. Wine passes the Unix file or pipe through, so
# these fail inside Windows calls much as they would on Windows.
printf '<div>\r\n%.0s' {1..20000} >"$scratch/in"
failure() {
  local name=$1 want_status=$2 want_err=$3 got_status=$4
  if [ "$got_status" = "$want_status" ] && [ "$(cat "$scratch/err")" = "$want_err" ]; then
    pass
  else
    fail "$name" "status $got_status, want $want_status" "standard error: $(cat -A "$scratch/err")"
  fi
}
"$wine" "$exe" 2 D D D <"$scratch/in" >/dev/full 2>"$scratch/err"
failure "full disk" 1 $'quillon: write error: No space left on device\r' $?
"$wine" "$exe" 2 D D D <"$scratch/in" >&- 2>"$scratch/err"
failure "closed standard output" 1 $'quillon: write error: Bad file descriptor\r' $?
# Wine's runtime names this failure "Invalid argument"; the message's start
# is what matters here.
"$wine" "$exe" 2 D D D </ >/dev/null 2>"$scratch/err"
status=$?
if [ "$status" = 1 ] && grep -qa '^quillon: read error: ' "$scratch/err"; then
  pass
else
  fail "directory as input" "status $status" "standard error: $(cat -A "$scratch/err")"
fi
# A reader that closes the pipe early gets no complaint; the status still
# says the output is incomplete.
yes '<div>x</div><li>y' | head -c 20000000 >"$scratch/big"
"$wine" "$exe" 2 D D D <"$scratch/big" 2>"$scratch/err" | head -c 10 >/dev/null
failure "reader closes the pipe" 1 "" "${PIPESTATUS[0]}"

echo "windows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
