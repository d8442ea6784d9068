#!/usr/bin/env bash
# Times the options form on a site of many pages, the way CI uses it
# (`quillon --check TREE`), beside prettier --check and js-beautify, and
# --jobs 1 beside --jobs 2 and the default. Prints a Markdown section; with
# --update it also puts it in bench/RESULTS.md under "Formatting files",
# between its own markers, leaving the rest of the file as it is.
#
#   bench/files_bench.sh [--quillon PATH] [--pages N] [--runs N] [--update] [--smoke]
#
#   --quillon PATH  the binary (default: a Release build of this checkout in
#                   bench/out/files/build)
#   --pages N       pages in the generated site (default 2000)
#   --runs N        timed runs of each slow peer (default 3); quillon gets 30
#   --update        write the section into bench/RESULTS.md
#   --smoke         200 pages, no peers, 3 runs: checks that the script and
#                   the options form work, in seconds
#   --no-hyperfine  time with the fallback loop even if hyperfine is there
#
# A full run installs what it misses and can: the peers with `npm ci` in
# bench/peers (as bench/run.sh does), hyperfine and jq from Debian. A peer
# still missing is left out of the table with a note; without hyperfine, a
# loop of rounds takes the median of the runs.
set -euo pipefail
export LC_ALL=C

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
OUT=$BENCH_DIR/out/files
PEERS=$BENCH_DIR/peers/node_modules/.bin
QUILLON=""
PAGES=2000
RUNS=3
QUILLON_RUNS=30
UPDATE=0
SMOKE=0
NO_HYPERFINE=0

while (($#)); do
  case $1 in
    --quillon) QUILLON=$(realpath "$2"); shift ;;
    --pages) PAGES=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --update) UPDATE=1 ;;
    --smoke) SMOKE=1 ;;
    --no-hyperfine) NO_HYPERFINE=1 ;;
    -h | --help) sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "files_bench.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
if ((SMOKE)); then
  PAGES=200 RUNS=3 QUILLON_RUNS=3 UPDATE=0
fi

log() { printf '%s\n' "$*" >&2; }
die() { log "files_bench.sh: $*"; exit 1; }
have() { command -v "$1" > /dev/null 2>&1; }
use_hyperfine() { ((!NO_HYPERFINE)) && have hyperfine && have jq; }

mkdir -p "$OUT/bin"
if ((!SMOKE)); then
  if [ ! -x "$PEERS/prettier" ] && have npm; then
    log "== installing the peers (npm ci in bench/peers)"
    (cd "$BENCH_DIR/peers" && npm ci --no-audit --no-fund --loglevel=error > /dev/null) ||
      log "npm ci failed: the peers are left out"
  fi
  if ! { have hyperfine && have jq; } && have apt-get && [ "$(id -u)" = 0 ]; then
    log "== installing hyperfine and jq"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends hyperfine jq \
      > /dev/null || log "could not install them: timing with the loop"
  fi
fi
if [ -z "$QUILLON" ]; then
  log "== building quillon (Release)"
  cmake -S "$ROOT" --preset release -B "$OUT/build" > /dev/null
  cmake --build "$OUT/build" -j2 --target quillon > /dev/null
  QUILLON=$OUT/build/quillon
fi
cc -O2 -std=c11 -Wall -Wextra -o "$OUT/bin/gen_site" "$BENCH_DIR/gen_site.c"
cc -O2 -std=c11 -Wall -Wextra -o "$OUT/bin/peak_rss" "$BENCH_DIR/peak_rss.c"

# The site lives outside the repository: prettier skips what .gitignore
# names, and bench/out is ignored.
SCRATCH=$(mktemp -d /tmp/quillon-files-bench-XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT
SITE=$SCRATCH/site
"$OUT/bin/gen_site" "$SITE" "$PAGES"
mapfile -t FILES < <(cd "$SCRATCH" && find site -name '*.html' | sort)
((${#FILES[@]} == PAGES)) || die "expected $PAGES pages, found ${#FILES[@]}"
BYTES=$(cat "$SITE"/*/*/*.html | wc -c)
CORES=$(nproc)
log "== site: $PAGES pages, $BYTES bytes; $CORES cores"

# --- checks before timing: every tool sees every page --------------------
cd "$SCRATCH"
set +e
"$QUILLON" --check --quiet --jobs 1 site > q1.out 2> q1.err
s1=$?
"$QUILLON" --check --quiet --jobs 2 site > q2.out 2> q2.err
s2=$?
"$QUILLON" --check --quiet site > qd.out 2> qd.err
sd=$?
set -e
[ $s1 = 1 ] && [ $s2 = 1 ] && [ $sd = 1 ] || die "quillon --check: status $s1/$s2/$sd, expected 1"
[ -s q1.err ] && die "quillon --check wrote errors: $(head -3 q1.err)"
cmp -s q1.out q2.out && cmp -s q1.out qd.out || die "quillon --check lists differ between job counts"
NAMED=$(wc -l < q1.out)
log "quillon --check names $NAMED of $PAGES pages (the same list for --jobs 1, 2 and default)"
# The named pages are formatted by --write and then pass.
cp -r site written
"$QUILLON" --write written > /dev/null || die "quillon --write failed"
"$QUILLON" --check written > /dev/null || die "quillon --check fails after --write"
rm -rf written

declare -A NOTE
PEER_TOOLS=()
if ((!SMOKE)); then
  if [ -x "$PEERS/prettier" ]; then
    set +e
    "$PEERS/prettier" --check site > p.out 2> p.err
    sp=$?
    set -e
    # prettier --check names each unformatted file on a "[warn] path" line.
    warned=$(grep -c '^\[warn\] site/' p.err || true)
    if [ $sp -le 1 ] && [ "$warned" -gt 0 ]; then
      PEER_TOOLS+=(prettier)
      NOTE[prettier]="names $warned of $PAGES pages"
    else
      NOTE[prettier]="left out: status $sp, $warned pages named"
    fi
  else
    NOTE[prettier]="not installed (npm ci in bench/peers)"
  fi
  if [ -x "$PEERS/html-beautify" ]; then
    cp -r site jsb
    if "$PEERS/html-beautify" -r -q "${FILES[@]/#site/jsb}" > /dev/null 2> jsb.err; then
      changed=$({ diff -rq site jsb || true; } | wc -l)
      PEER_TOOLS+=(js-beautify)
      NOTE[js-beautify]="rewrites all pages in place (-r, no check mode); $changed changed"
    else
      NOTE[js-beautify]="left out: failed: $(head -c 200 jsb.err)"
    fi
    rm -rf jsb
  else
    NOTE[js-beautify]="not installed (npm ci in bench/peers)"
  fi
fi

# --- timing ----------------------------------------------------------------
# One command line per tool, as each is meant to be used on many files.
# js-beautify has no check mode: it rewrites a fresh copy each run (the copy
# is made untimed).
command_of() {
  case $1 in
    quillon-j1) echo "$QUILLON --check --jobs 1 site" ;;
    quillon-j2) echo "$QUILLON --check --jobs 2 site" ;;
    quillon) echo "$QUILLON --check site" ;;
    prettier) echo "$PEERS/prettier --check site" ;;
    js-beautify) echo "$PEERS/html-beautify -r -q ${FILES[*]/#site/jsb}" ;;
  esac
}
prepare_of() {
  case $1 in
    js-beautify) echo "rm -rf jsb && cp -r site jsb" ;;
    *) echo "true" ;;
  esac
}

# time_group RUNS WARMUP TOOL... : appends "tool median mean_cpu runs" lines to $TIMES.
TIMES=$SCRATCH/times.tsv
: > "$TIMES"
time_group() {
  local nRuns=$1 nWarmup=$2
  shift 2
  if use_hyperfine; then
    local args=() tool
    for tool in "$@"; do args+=(--prepare "$(prepare_of "$tool")" -n "$tool" "$(command_of "$tool")"); done
    hyperfine --style basic -i --runs "$nRuns" --warmup "$nWarmup" \
      --export-json "$SCRATCH/h.json" "${args[@]}" >&2
    jq -r '.results[] | [.command, .median, (.user + .system), (.times | length)] | @tsv' \
      "$SCRATCH/h.json" >> "$TIMES"
  else
    # Rounds, each running every tool once, so a change of load hits all.
    local tool i t0 t1
    declare -A samples=()
    for ((i = 0; i < nWarmup + nRuns; i++)); do
      for tool in "$@"; do
        bash -c "$(prepare_of "$tool")"
        t0=$(date +%s.%N)
        bash -c "$(command_of "$tool")" > /dev/null 2>&1 || true
        t1=$(date +%s.%N)
        ((i < nWarmup)) || samples[$tool]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') "
      done
    done
    for tool in "$@"; do
      local median
      median=$(echo "${samples[$tool]}" | tr ' ' '\n' | grep . | sort -g |
        awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
      printf '%s\t%s\t-\t%s\n' "$tool" "$median" "$nRuns" >> "$TIMES"
    done
  fi
}

log "== timing the quillon job counts ($QUILLON_RUNS runs each)"
time_group "$QUILLON_RUNS" 3 quillon-j1 quillon-j2 quillon
JOBS_TIMES=$(cat "$TIMES")
: > "$TIMES"
if ((${#PEER_TOOLS[@]})); then
  log "== timing quillon beside the peers ($RUNS runs each)"
  # No warm-up: the checks above have just read every page with each tool.
  time_group "$RUNS" 0 quillon-j1 quillon "${PEER_TOOLS[@]}"
fi
PEER_TIMES=$(cat "$TIMES")

# --- memory ----------------------------------------------------------------
# Peak memory of --check and --write on one page beside the filter form on
# the same page: a large page of the site's kind (the site's pages one after
# another), and a page whose levels pile up so that its output is far larger
# than itself. Each run gets a fresh copy, so --write has work to do.
MEM_ROWS=""
make_pile() { awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) print "<div>" }' > "$2"; }
# The site's first pages as one page of a few megabytes: under the classic
# layout the levels of one page pile onto the next, so the output grows
# with the square of the pages joined (the whole site twenty times over
# wrote a terabyte), and a few megabytes already make it dozens of times
# the input.
if ((SMOKE)); then PILE_LINES=4000; BIG_BYTES=$((1 << 20)); else PILE_LINES=12000; BIG_BYTES=$((9 << 19)); fi
: > mem-large.html
for f in "${FILES[@]}"; do
  (($(wc -c < mem-large.html) < BIG_BYTES)) || break
  cat "$f" >> mem-large.html
done
make_pile "$PILE_LINES" mem-pile.html
for page in mem-large.html mem-pile.html; do  # the site in one page; a pile of divs
  in_bytes=$(wc -c < "$page")
  out_bytes=$("$QUILLON" 2 D D D < "$page" | wc -c)
  "$OUT/bin/peak_rss" rss.filter "$QUILLON" 2 D D D < "$page" > /dev/null || true
  cp "$page" work.html
  # The classic layout, whose levels pile up: the html layout keeps this
  # output near the input's size, and the memory figures are about output
  # far larger than the input.
  "$OUT/bin/peak_rss" rss.check "$QUILLON" --layout classic --check --jobs 1 work.html > /dev/null 2>&1 || true
  "$OUT/bin/peak_rss" rss.write "$QUILLON" --layout classic --write --jobs 1 work.html > /dev/null ||
    die "quillon --write $page failed"
  cmp -s work.html <("$QUILLON" 2 D D D < "$page") || die "--write and the filter differ on $page"
  # Standard input goes through the same comparison as files, as it streams
  # in. Given the written page, which would not change, it compares to the
  # end: its peak is the whole of that work.
  "$OUT/bin/peak_rss" rss.stdin "$QUILLON" --layout classic --check - < work.html > /dev/null ||
    die "quillon --check - found a change in $page as written"
  MEM_ROWS+="| $page | $in_bytes | $out_bytes | $(cat rss.filter) | $(cat rss.check) | $(cat rss.stdin) | $(cat rss.write) |"$'\n'
  rm -f work.html
done
rm -f mem-large.html mem-pile.html

# --- report ----------------------------------------------------------------
field() { awk -F'\t' -v t="$2" -v c="$3" '$1 == t { print $c }' <<< "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0 || a == "-" || b == "-") print "-"; else printf "%.2f", a / b }'; }
verdict() { awk -v m="$1" -v g="$2" 'BEGIN { if (m == "-") print "-"; else print (m >= g) ? "PASS" : "MISS" }'; }
row() {  # row TABLE TOOL BASE
  local median cpu runs
  median=$(field "$1" "$2" 2)
  [ -n "$median" ] || return 0
  cpu=$(field "$1" "$2" 3)
  runs=$(field "$1" "$2" 4)
  printf '| %s | `%s` | %.4f | %s | %s | %s |\n' "$2" "$(command_of "$2" | sed "s|$QUILLON|quillon|; s|$PEERS/||; s|jsb/[^ ]*\( [^ ]*\)*|jsb/…(${PAGES} paths)|")" \
    "$median" "$(awk -v c="$cpu" 'BEGIN { if (c == "-") print "-"; else printf "%.4f", c }')" \
    "$(ratio "$median" "$(field "$1" "$3" 2)")" "$runs"
}

J1=$(field "$JOBS_TIMES" quillon-j1 2)
J2=$(field "$JOBS_TIMES" quillon-j2 2)
JOBS_RATIO=$(ratio "$J1" "$J2")
JOBS_CPU_RATIO=$(ratio "$(field "$JOBS_TIMES" quillon-j1 3)" "$(field "$JOBS_TIMES" quillon-j2 3)")
PRETTIER_RATIO=$(ratio "$(field "$PEER_TIMES" prettier 2)" "$(field "$PEER_TIMES" quillon 2)")
JSB_RATIO=$(ratio "$(field "$PEER_TIMES" js-beautify 2)" "$(field "$PEER_TIMES" quillon 2)")
TIMER=$(if use_hyperfine; then hyperfine --version; else echo "a median-of-runs loop"; fi)

# The body of the section; its heading stays outside the markers in
# RESULTS.md, as bench/run.py keeps its own.
SECTION=$(
  echo "Written by \`bench/files_bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), quillon at" \
    "$(git -C "$ROOT" rev-parse --short HEAD 2> /dev/null || echo '?'), $CORES cores, load" \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the end, timed with $TIMER."
  echo "The site is \`gen_site $PAGES\` (\`bench/gen_site.c\`): $BYTES bytes of full pages in" \
    "sections and chapters, indented by hand, 2 to 40 KiB each; quillon --check names $NAMED of them."
  echo "Medians of the runs; CPU s is the mean user + system time (a busy machine moves it less than"
  echo "the wall time). Each tool runs as it is meant to on many files: quillon and prettier check"
  echo "the folder, js-beautify (no check mode) rewrites a fresh copy of every page in place."
  echo
  echo "### Targets"
  echo
  echo "| verdict | check | measured | target |"
  echo "|---|---|---|---|"
  echo "| $(verdict "$PRETTIER_RATIO" 100) | prettier --check time / quillon --check time | $PRETTIER_RATIO | >= 100 |"
  echo "| $(verdict "$JOBS_RATIO" 1.6) | quillon --jobs 1 time / --jobs 2 time | $JOBS_RATIO (CPU time ratio $JOBS_CPU_RATIO) | >= 1.6 |"
  echo "| info | js-beautify -r time / quillon --check time | $JSB_RATIO | |"
  echo
  echo "### Job counts ($QUILLON_RUNS runs each)"
  echo
  echo "| tool | command | median s | CPU s | time / --jobs 1 | runs |"
  echo "|---|---|---|---|---|---|"
  for tool in quillon-j1 quillon-j2 quillon; do row "$JOBS_TIMES" $tool quillon-j1; done
  echo
  echo "### Peak memory of one page (KiB, max RSS)"
  echo
  echo "\`--check\` and \`--write\` read a page a line at a time and compare it with its output as"
  echo "they go; the goal is the filter form's peak plus at most the page's size. \`--check -\` is"
  echo "standard input through the same comparison, given the written page (the output bytes),"
  echo "which it compares to the end."
  echo
  echo "| page | input bytes | output bytes | filter form | --check | --check - | --write |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s' "$MEM_ROWS"
  if [ -n "$PEER_TIMES" ]; then
    echo
    echo "### Beside the peers ($RUNS runs each)"
    echo
    echo "| tool | command | median s | CPU s | time / quillon | runs |"
    echo "|---|---|---|---|---|---|"
    for tool in quillon quillon-j1 "${PEER_TOOLS[@]}"; do row "$PEER_TIMES" "$tool" quillon; done
  fi
  if ((!SMOKE)); then
    echo
    for tool in prettier js-beautify; do echo "- $tool: ${NOTE[$tool]}"; done
  fi
  true
)
printf '%s\n' "$SECTION"
printf '%s\n' "$SECTION" > "$OUT/section.md"

if ((UPDATE)); then
  # The section is kept between markers so that a rewrite of the rest of
  # RESULTS.md by bench/run.sh can carry it over untouched.
  results=$BENCH_DIR/RESULTS.md
  begin='<!-- files_bench.sh: begin -->'
  end='<!-- files_bench.sh: end -->'
  {
    if grep -qF "$begin" "$results"; then
      sed "/^$begin\$/,\$d" "$results"
    else
      cat "$results"
      echo
      echo "## Formatting files"
      echo
    fi
    echo "$begin"
    printf '%s\n' "$SECTION"
    echo "$end"
    if grep -qF "$end" "$results"; then sed "1,/^$end\$/d" "$results"; fi
  } > "$OUT/RESULTS.md.new"
  mv "$OUT/RESULTS.md.new" "$results"
  log "== bench/RESULTS.md updated"
fi
