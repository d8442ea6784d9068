#!/usr/bin/env bash
# Full-size runs of the inputs tests/e2e/hostile_test.cc checks at a few
# megabytes: a gigabyte of pages, lines of 100 MB, megabytes of blanks, junk,
# levels in the millions. Each run reports its time and peak resident memory
# (GNU time) and checks the output where it can be worked out: exactly, or
# by the rule that holds for any input (without removal, deleting spaces, tabs
# and line feeds from input and output leaves the same bytes).
#
# Manual, not part of CI: it takes a minute or two on two cores and needs about
# 500 MB in $TMPDIR. Run a release build:
#   cmake -S . -B build && cmake --build build -j2 && tests/stress/run.sh [build/quillon]
# No pipefail: the generators are cut short by head and die of SIGPIPE.
set -eu
cd "$(dirname "$0")/../.."
TOOL=$(realpath "${1:-build/quillon}")
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null  # Debian package "time"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quillon-stress-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILED=0

# run ARGS...: runs the tool on the caller's streams; GNU time's figures go to
# $WORK/time, the exit status to $WORK/status.
run() {
  local nStatus=0
  /usr/bin/time -f '%e %M' -o "$WORK/time" "$TOOL" "$@" || nStatus=$?
  echo "$nStatus" > "$WORK/status"
}

# report NAME WANT GOT [MAX_KB]: one line per run; a peak above MAX_KB fails.
report() {
  local szName=$1 szWant=$2 szGot=$3 nMaxKb=${4:-0} nSeconds nKb szVerdict=ok
  read -r nSeconds nKb < <(tail -n 1 "$WORK/time")
  [ "$szWant" = "$szGot" ] || szVerdict="FAILED (output)"
  [ "$(cat "$WORK/status")" = 0 ] || szVerdict="FAILED (status $(cat "$WORK/status"))"
  if [ "$nMaxKb" -gt 0 ] && [ "$nKb" -gt "$nMaxKb" ]; then szVerdict="FAILED (memory)"; fi
  [ "$szVerdict" = ok ] || FAILED=1
  printf '%-44s %8.2f s %10d KB peak  %s\n' "$szName" "$nSeconds" "$nKb" "$szVerdict"
}

stripped() { tr -d ' \t\n' | md5sum; }
bytes() { head -c "$2" /dev/zero | tr '\0' "$1"; }

echo "== streaming: 1 GB of pages, peak memory must stay under 16 MB"
pages() { yes "$(cat examples/sample.html)" | head -c 1000000000; }
report "1 GB of pages" "$(pages | stripped)" "$(pages | run 2 D D D | stripped)" 16384

echo "== one line, thousands of unclosed listed tags: time must grow linearly"
# Each piece opens a div that never closes and carries 20 KB of text and
# unlisted tags, so 100 MB holds about 5,000 of them and the level climbs to
# 5,000. Listed tags in the text would each get a line indented by the level,
# and the output would grow with the square of the input.
long_line() {
  awk -v nSize="$1" 'BEGIN {
    szText = "<em>some</em> text <span class=\"k\">with</span> <code>unlisted</code> tags ";
    while (length(szBody) < 20000) szBody = szBody szText;
    szPiece = "<div class=\"c\">" szBody;
    for (n = 0; n + length(szPiece) <= nSize; n += length(szPiece)) printf "%s", szPiece;
    printf "\n" }'
}
for nMb in 50 100; do
  long_line $((nMb * 1000000)) > "$WORK/line"
  for i in 1 2 3; do
    report "$nMb MB line, run $i" "$(stripped < "$WORK/line")" \
      "$(run 2 D D D < "$WORK/line" | stripped)"
  done
done

echo "== slow shapes, timed for comparison only (output checked)"
# Every unclosed listed tag scans the next kilobyte for its closing tag before
# the index answers, and every distinct listed name indexes the whole line
# once: packed tags and many names cost more per byte, but stay linear.
packed() { yes '<li>' | head -n $(($1 / 4)) | tr -d '\n'; echo; }
# Every run of the default lists that can be a tag name, one unclosed tag per
# kilobyte: about a thousand distinct names.
many_names() {
  awk -v nSize="$1" 'BEGIN {
    split("tr,td,div,ol,ul,li html,head,body,title,meta,table,link,map,select", szLists, " ");
    for (l in szLists) for (i = 1; i <= length(szLists[l]); ++i)
      for (j = 1; i + j - 1 <= length(szLists[l]); ++j) {
        sz = substr(szLists[l], i, j);
        if (sz !~ /^,/ && index("pre,script,style", sz) == 0) bSeen[sz] = 1;
      }
    for (sz in bSeen) szNames[nNames++] = sz;
    while (length(szFill) < 1100) szFill = szFill "x";
    for (n = k = 0; n < nSize; ++k) {
      szPiece = "<" szNames[k % nNames] ">" szFill; printf "%s", szPiece; n += length(szPiece);
    }
    printf "\n" }'
}
for szShape in packed many_names; do
  for nMb in 10 20; do
    "$szShape" $((nMb * 1000000)) > "$WORK/line"
    report "$szShape, $nMb MB line, unit 0" "$(stripped < "$WORK/line")" \
      "$(run 0 D D D < "$WORK/line" | stripped)"
  done
done

echo "== distinct names and packed tags on one line"
# Case variants of one listed name, all starting with 'h', one unclosed line
# tag each: the time must double with the count, not quadruple.
variants() {
  awk -v n="$1" 'BEGIN { w = "html,head,body,title";
    for (i = 0; i < n; ++i) { s = "<h"; b = 0
      for (k = 2; k <= length(w); ++k) { c = substr(w, k, 1)
        if (c != "," && int(i / 2 ^ b++) % 2) c = toupper(c); s = s c }
      printf "%s>", s }
    printf "\n" }'
}
for nCount in 40000 80000 160000; do
  variants "$nCount" > "$WORK/line"
  report "$nCount distinct names" "$(sed 's/></>\n</g' "$WORK/line" | md5sum)" \
    "$(run 2 D D D < "$WORK/line" | md5sum)"
done
# 60 MB of "<p>", a listed tag every three bytes that never closes: the peak
# must stay within three times the line and 8 MB.
bytes p 20000000 | sed 's/p/<p>/g' > "$WORK/line"
echo >> "$WORK/line"
report "60 MB of <p>" "$(sed 's/></>\n</g' "$WORK/line" | md5sum)" \
  "$(run 2 D D D < "$WORK/line" | md5sum)" $(((3 * 60000000 + 8388608) / 1024))
rm -f "$WORK/line"

echo "== a megabyte where a few bytes are usual"
{ printf '<div>\n<'; bytes v 1048576; printf ' a=1>x</'; bytes v 1048576; printf '>\n'; } \
  > "$WORK/in"
report "1 MB tag name" \
  "$({ printf '<div>\n  <'; bytes v 1048576; printf ' a=1>x</'; bytes v 1048576; printf '>\n'; } | md5sum)" \
  "$(run 2 D D D < "$WORK/in" | md5sum)"
# One argument may not exceed 128 KiB on Linux; this is as long as it gets.
yes "$(cat examples/sample.html)" | head -c 10000000 > "$WORK/in"
"$TOOL" 2 D D D < "$WORK/in" > "$WORK/want"
report "131,000-byte list argument" "$(md5sum < "$WORK/want")" \
  "$(run 2 "D,$(bytes q 131000)" "D,$(bytes q 131000)" "D,$(bytes q 131000)" < "$WORK/in" | md5sum)"
{ bytes ' ' 1048576; printf '<div>\nx\n</div>\n</div>\ny\n'; } > "$WORK/in"
report "1 MB first-line base" \
  "$({ bytes ' ' 1048576; printf '<div>\n'; bytes ' ' 1048578; printf 'x\n'; bytes ' ' 1048576
      printf '</div>\n'; bytes ' ' 1048574; printf '</div>\n'; bytes ' ' 1048574; printf 'y\n'; } | md5sum)" \
  "$(run 2 D D D < "$WORK/in" | md5sum)"
{ printf '<pre>\n'; bytes ' ' 1048576; printf 'kept\n</pre>\n'; bytes ' ' 1048576; printf 'x\n'; } \
  > "$WORK/in"
report "1 MB line prefix" \
  "$({ printf '<pre>\n'; bytes ' ' 1048576; printf 'kept\n</pre>\nx\n'; } | md5sum)" \
  "$(run 2 D D D < "$WORK/in" | md5sum)"

echo "== junk, 100 MB each"
head -c 100000000 /dev/urandom > "$WORK/in"
report "random bytes" "$(stripped < "$WORK/in")" "$(run 2 D D D < "$WORK/in" | stripped)"
report "random bytes, rcmt,rcode (completes)" "" "$(run 2 D D D rcmt,rcode < "$WORK/in" > /dev/null)"
for c in '\0' '<' '>' '\n'; do
  bytes "$c" 100000000 > "$WORK/in"
  report "only '$c', unchanged" "$(md5sum < "$WORK/in")" "$(run 2 D D D < "$WORK/in" | md5sum)"
done
rm -f "$WORK/in"

echo "== regions and levels"
body() { yes '   kept <div> as is' | head -n "$1"; }
report "pre left open over 100 MB" "$({ printf '<div>\n  <pre>\n'; body 5000000; } | md5sum)" \
  "$({ printf '<div>\n<pre>\n'; body 5000000; } | run 2 D D D | md5sum)"
report "comment left open, removed" "$(printf '<div>' | md5sum)" \
  "$({ printf '<div>\n<!--\n'; body 5000000; } | run 2 D D D rcmt | stripped)"
report "level -1,000,000 and back" \
  "$({ printf '  </li>\n </li>\n'; yes '</li>' | head -n 999998; printf 'x\n'
      yes '<li>' | head -n 999998; printf ' <li>\n  <li>\n   <li>\n    y\n'; } | md5sum)" \
  "$({ printf '   </li>\n'; yes '</li>' | head -n 999999; printf 'x\n'
      yes '<li>' | head -n 1000001; printf 'y\n'; } | run 1 D D D | md5sum)"
report "level +1,000,000 and back" \
  "$({ yes $'\t<li>' | head -n 1000000; printf '\tx\n'; yes $'\t</li>' | head -n 1000000
      printf '  </li>\n  y\n'; } | md5sum)" \
  "$({ printf '\t<li>\n'; yes '<li>' | head -n 999999; printf 'x\n'
      yes '</li>' | head -n 1000001; printf 'y\n'; } | run / D D D | md5sum)"
# Unit -176 (the byte 0x80) below level 0: line k is indented by 176 * k
# blanks. 2,000 lines (352 MB) are counted; 20,000 lines (35 GB, 3.5 MB on the
# last) go to /dev/null, since a pipe would take most of the time. Written in
# pieces, that indentation may not raise the peak more than 1 MB above the
# peak of 100 such lines.
report "level -2,000 at 176 blanks a level" "$((88 * 2000 * 2001 + 6 * 2000))" \
  "$(yes '</li>' | head -n 2000 | run $'\x80' D D D | wc -c)"
yes '</li>' | head -n 100 | run $'\x80' D D D > /dev/null
read -r _ nBaseKb < <(tail -n 1 "$WORK/time")
report "level -20,000 at 176 blanks a level" "" \
  "$(yes '</li>' | head -n 20000 | run $'\x80' D D D > /dev/null)" $((nBaseKb + 1024))

[ "$FAILED" = 0 ] && echo "all runs ok" || { echo "some runs FAILED"; exit 1; }
