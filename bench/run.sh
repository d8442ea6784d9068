#!/usr/bin/env bash
# Benchmarks quillon beside two copy floors and three peer formatters, checks
# that every run produced complete output, and writes bench/RESULTS.md and
# bench/throughput.svg. bench/README.md says what is measured and why.
#
#   bench/run.sh [--install-peers] [--smoke] [--quillon PATH] [--out DIR]
#
# Everything it makes (inputs, builds, peer installs, outputs) goes to the
# scratch folder (bench/out by default), which git ignores.
set -euo pipefail
export LC_ALL=C

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
OUT=$BENCH_DIR/out
MODE=full
INSTALL_PEERS=0
QUILLON=""

# Pinned so that reruns compare like with like; the npm tree is pinned whole
# by bench/peers/package-lock.json.
APT_PINS=(tidy=2:5.6.0-11 hyperfine=1.15.0-2 time=1.9-0.2 gnuplot-nox=5.4.4+dfsg1-2+b2
  libbenchmark-dev=1.7.1-1 jq strace)

# The real-HTML corpus is read from these folders only. Anything installed on
# the machine later (a peer, a compiler, a mail server pulled in by some other
# package) adds its own HTML docs, and a plain find over /usr/share/doc would
# then cut a different 20 MiB. These are the HTML doc folders the Debian 12
# image of this machine kind ships with.
DOC_DIRS=(
  /usr/share/doc/adduser /usr/share/doc/base-passwd /usr/share/doc/bc /usr/share/doc/bzip2
  /usr/share/doc/fontconfig /usr/share/doc/fp-compiler /usr/share/doc/gcc-12-base
  /usr/share/doc/libexpat1-dev /usr/share/doc/libffi8 /usr/share/doc/libjs-underscore
  /usr/share/doc/libjson-c5 /usr/share/doc/libxslt1-dev /usr/share/doc/nettle-dev
  /usr/share/doc/ninja-build /usr/share/doc/nodejs /usr/share/doc/python3
  /usr/share/doc/shared-mime-info /usr/share/doc/time /usr/share/doc/valgrind
  /usr/share/doc/xtrans-dev /usr/share/doc/zlib1g-dev /usr/share/gtk-doc/html
)

QUILLON_ARGS=(2 D D D)
TIDY_ARGS=(-quiet -indent --show-warnings no --show-errors 0 --force-output yes --tidy-mark no
  --wrap 0)

usage() {
  sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
  cat <<'EOF'

  --install-peers  apt-get the pinned tidy, hyperfine, time and gnuplot-nox,
                   and npm-install js-beautify and prettier into OUT/peers
  --smoke          small generated inputs, no peers, a few seconds; exits
                   non-zero when quillon fails or its output is incomplete;
                   writes no report
  --quillon PATH   the binary to measure (default: a Release build made in
                   OUT/build from this checkout)
  --out DIR        scratch folder (default bench/out)
EOF
}

while (($#)); do
  case $1 in
    --install-peers) INSTALL_PEERS=1 ;;
    --smoke) MODE=smoke ;;
    --quillon)
      QUILLON=$(realpath "$2")
      shift
      ;;
    --out)
      mkdir -p "$2"
      OUT=$(cd "$2" && pwd)
      shift
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      echo "run.sh: unknown argument '$1'" >&2
      usage >&2
      exit 2
      ;;
  esac
  shift
done

MIB=1048576
if [[ $MODE == full ]]; then
  REAL_BYTES=$((20 * MIB))
  CUT_BYTES=$((2 * MIB))
  NEST_S_BYTES=$((8 * MIB))
  NEST_L_BYTES=$((16 * MIB))
  NEST_S=nested-8M
  NEST_L=nested-16M
  TIMEOUT=900
else
  REAL_BYTES=$((256 * 1024))
  CUT_BYTES=0
  NEST_S_BYTES=$((128 * 1024))
  NEST_L_BYTES=$((256 * 1024))
  NEST_S=nested-128K
  NEST_L=nested-256K
  TIMEOUT=60
fi

BIN=$OUT/bin
IN=$OUT/inputs
RUNS=$OUT/runs
PEERS=$OUT/peers
RESULTS=$RUNS/results.tsv
INPUTS=$IN/inputs.tsv
T_START=$(date +%s)
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)

log() { printf '%s\n' "$*" >&2; }
die() {
  log "run.sh: $*"
  exit 1
}
have() { command -v "$1" > /dev/null 2>&1; }

install_peers() {
  log "== installing peers"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if ! apt-get install -y -qq --no-install-recommends "${APT_PINS[@]}" > /dev/null; then
    # A point release can replace a pinned build; measure what Debian serves
    # then, and the report names the version.
    log "pinned Debian versions unavailable, installing current ones"
    apt-get install -y -qq --no-install-recommends "${APT_PINS[@]%%=*}" > /dev/null
  fi
  mkdir -p "$PEERS"
  cp "$BENCH_DIR/peers/package.json" "$BENCH_DIR/peers/package-lock.json" "$PEERS/"
  (cd "$PEERS" && npm ci --no-audit --no-fund --loglevel=error > /dev/null)
}

build_quillon() {
  if [[ -n $QUILLON ]]; then
    [[ -x $QUILLON ]] || die "$QUILLON is not an executable"
    return
  fi
  log "== building quillon (Release) in $OUT/build"
  cmake -S "$ROOT" -B "$OUT/build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF > /dev/null
  cmake --build "$OUT/build" -j2 --target quillon > /dev/null
  QUILLON=$OUT/build/quillon
}

build_helpers() {
  mkdir -p "$BIN"
  local szName
  for szName in floor_copy floor_linewrite redirect; do
    cc -O2 -std=c11 -Wall -Wextra -o "$BIN/$szName" "$BENCH_DIR/$szName.c"
  done
  cc -O2 -std=c11 -Wall -Wextra -o "$BIN/gen_nested" "$BENCH_DIR/gen_nested.c" \
    "$BENCH_DIR/nested_line.c"
}

# Longest line in bytes (line feed not counted) and the number of lines.
# The Google Benchmark programs (bench/engine_bench.cc), when the library is
# there: they show per unit whether throughput holds as lines grow.
build_micro() {
  log "== building engine_bench (Release) in $OUT/build-micro"
  if cmake -S "$ROOT" -B "$OUT/build-micro" -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF \
    -DQUILLON_BENCH=ON > "$OUT/build-micro.log" 2>&1 &&
    cmake --build "$OUT/build-micro" -j2 --target engine_bench >> "$OUT/build-micro.log" 2>&1; then
    MICRO=$OUT/build-micro/bench/engine_bench
  else
    log "engine_bench not built (see $OUT/build-micro.log); its table is left out"
  fi
}

run_micro() {
  [[ -n ${MICRO:-} ]] || return 0
  log "== engine_bench (3 repetitions, medians)"
  "$MICRO" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out_format=json --benchmark_out="$RUNS/engine_bench.json" > "$RUNS/engine_bench.txt" 2>&1 ||
    log "engine_bench failed, see $RUNS/engine_bench.txt"
}

line_stats() { awk '{ if (length($0) > m) m = length($0) } END { print NR + 0, m + 0 }' "$1"; }

add_input() { # id file description
  local nBytes
  nBytes=$(wc -c < "$2")
  read -r nLines nLongest < <(line_stats "$2")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$nBytes" "$nLines" "$nLongest" \
    "$(sha256sum < "$2" | cut -c1-16)" "$3" >> "$INPUTS"
}

# The files of the corpus in path order, each with how many of its bytes the
# first nLimit bytes of their concatenation take.
corpus_manifest() { # nLimit
  local -a aDirs=()
  local szDir
  for szDir in "${DOC_DIRS[@]}"; do
    if [[ -d $szDir ]]; then aDirs+=("$szDir"); else log "note: $szDir is missing here"; fi
  done
  ((${#aDirs[@]})) || return 0
  find "${aDirs[@]}" -type f \( -name '*.html' -o -name '*.htm' \) -printf '%s\t%p\n' |
    sort -t $'\t' -k2,2 |
    awk -F'\t' -v nLimit="$1" '
      nUsed < nLimit { nTake = ($1 < nLimit - nUsed) ? $1 : nLimit - nUsed; nUsed += nTake; print nTake "\t" $2 }'
  # (awk reads to the end: quitting early would kill sort with SIGPIPE)
}

# Whole files only, up to nLimit bytes: a cut inside a tag would make strict
# parsers fail on our truncation rather than on the pages.
manifest_whole_files() { awk -F'\t' -v nLimit="$2" '{ nUsed += $1; if (nUsed > nLimit) exit; print }' "$1"; }

cat_manifest() { # manifest -> the bytes, as listed
  local nTake szPath
  while IFS=$'\t' read -r nTake szPath; do head -c "$nTake" "$szPath"; done < "$1"
}

# One line per source file: its line breaks become spaces.
minify_manifest() {
  local nTake szPath
  while IFS=$'\t' read -r nTake szPath; do
    head -c "$nTake" "$szPath" | tr '\r\n' '  '
    printf '\n'
  done < "$1"
}

make_inputs() {
  log "== generating inputs in $IN"
  rm -rf "$IN"
  mkdir -p "$IN"
  : > "$INPUTS"
  corpus_manifest "$REAL_BYTES" > "$IN/corpus.tsv"
  local nCorpus
  nCorpus=$(awk -F'\t' '{ n += $1 } END { print n + 0 }' "$IN/corpus.tsv")
  if ((nCorpus >= REAL_BYTES)); then
    cat_manifest "$IN/corpus.tsv" > "$IN/real.html"
    minify_manifest "$IN/corpus.tsv" > "$IN/minified.html"
    add_input real "$IN/real.html" "Debian HTML docs, first $((REAL_BYTES / 1024)) KiB in path order"
    add_input minified "$IN/minified.html" "the same files, one line per file"
  elif [[ $MODE == smoke ]]; then
    # No docs on this machine: a generated multi-line page stands in.
    "$BIN/gen_nested" "$REAL_BYTES" 7 lines > "$IN/real.html"
    tr '\n' ' ' < "$IN/real.html" > "$IN/minified.html"
    printf '\n' >> "$IN/minified.html"
    add_input real "$IN/real.html" "generated multi-line page (no HTML docs found)"
    add_input minified "$IN/minified.html" "the same on one line"
  else
    die "only $nCorpus bytes of HTML docs found in the corpus folders; need $REAL_BYTES"
  fi
  "$BIN/gen_nested" "$NEST_S_BYTES" > "$IN/$NEST_S.html"
  "$BIN/gen_nested" "$NEST_L_BYTES" > "$IN/$NEST_L.html"
  add_input "$NEST_S" "$IN/$NEST_S.html" "one generated line, deep irregular nesting"
  add_input "$NEST_L" "$IN/$NEST_L.html" "the same generator, twice as long"
  if ((CUT_BYTES > 0)); then
    manifest_whole_files "$IN/corpus.tsv" "$CUT_BYTES" > "$IN/corpus-2M.tsv"
    cat_manifest "$IN/corpus-2M.tsv" > "$IN/real-2M.html"
    minify_manifest "$IN/corpus-2M.tsv" > "$IN/minified-2M.html"
    add_input real-2M "$IN/real-2M.html" "the first whole files of real, up to 2 MiB"
    add_input minified-2M "$IN/minified-2M.html" "the same files, one line per file"
  fi
}

input_field() { awk -F'\t' -v szId="$1" -v n="$2" '$1 == szId { print $n }' "$INPUTS"; }

# The command line of a tool, one word per line (paths hold no blanks).
tool_cmd() {
  case $1 in
    quillon) printf '%s\n' "$QUILLON" "${QUILLON_ARGS[@]}" ;;
    floor_copy) printf '%s\n' "$BIN/floor_copy" ;;
    floor_linewrite) printf '%s\n' "$BIN/floor_linewrite" ;;
    tidy) printf '%s\n' tidy "${TIDY_ARGS[@]}" ;;
    js-beautify) printf '%s\n' "$PEERS/node_modules/.bin/html-beautify" ;;
    prettier) printf '%s\n' "$PEERS/node_modules/.bin/prettier" --parser html ;;
  esac
}

tool_available() {
  case $1 in
    tidy) have tidy ;;
    js-beautify | prettier) [[ -x $(tool_cmd "$1" | head -1) ]] ;;
    *) return 0 ;;
  esac
}

# What a tool reads: the per-line-write floor reads quillon's output of the
# input, so that it makes as many write calls as quillon did.
tool_input() { # tool id
  if [[ $1 == floor_linewrite ]]; then echo "$RUNS/$2.quillon.out"; else input_field "$2" 2; fi
}

# Runs one tool once on one input under /usr/bin/time -v, keeps its output,
# and prints: exit status, max RSS in KiB, whether the output is complete,
# bytes written, seconds taken.
check_run() { # tool id
  local szTool=$1 szId=$2 szIn szOut szTime
  local -a aCmd
  mapfile -t aCmd < <(tool_cmd "$szTool")
  szIn=$(tool_input "$szTool" "$szId")
  szOut=$RUNS/$szId.$szTool.out
  szTime=$RUNS/$szId.$szTool.time
  local nStatus=0 nRss=- t0 t1
  t0=$(date +%s%N)
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -v -o "$szTime" timeout "$TIMEOUT" "${aCmd[@]}" < "$szIn" > "$szOut" \
      2> "$RUNS/$szId.$szTool.err" || nStatus=$?
    nRss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$szTime")
    # time -v reports the tool's own status; a status of time itself (the
    # tool could not be started) shows only in $?.
    local nReported
    nReported=$(awk -F': ' '/Exit status/ { print $2 }' "$szTime")
    [[ -n $nReported ]] && nStatus=$nReported
  else
    timeout "$TIMEOUT" "${aCmd[@]}" < "$szIn" > "$szOut" 2> "$RUNS/$szId.$szTool.err" ||
      nStatus=$?
  fi
  t1=$(date +%s%N)
  local szComplete=no
  case $szTool in
    quillon)
      # Re-indenting only moves blanks and line ends, so every other byte of
      # the input must come out, in order.
      if cmp -s <(tr -d ' \t\r\n' < "$szIn") <(tr -d ' \t\r\n' < "$szOut"); then
        szComplete=yes
      fi
      ;;
    floor_*) cmp -s "$szIn" "$szOut" && szComplete=yes ;;
    *) [[ -s $szOut ]] && szComplete=yes ;;
  esac
  local nWritten
  nWritten=$(wc -c < "$szOut")
  [[ $szTool == quillon ]] || rm -f "$szOut"
  printf '%s\t%s\t%s\t%s\t%s\n' "$nStatus" "$nRss" "$szComplete" "$nWritten" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"
}

# How many write(2) calls the tool makes on the input, or "-" without
# strace. Only for quillon and the floors: it shows whether the per-line-write
# floor really makes as many calls as quillon.
count_writes() { # tool id
  case $1 in quillon | floor_*) ;; *)
    echo -
    return
    ;;
  esac
  have strace || {
    echo -
    return
  }
  local -a aCmd
  mapfile -t aCmd < <(tool_cmd "$1")
  strace -c -e trace=write -o "$RUNS/$2.$1.strace" "$BIN/redirect" "$(tool_input "$1" "$2")" /dev/null \
    "${aCmd[@]}" > /dev/null 2>&1 || true
  awk '$NF == "write" { n = $4 } END { print (n == "") ? "-" : n }' "$RUNS/$2.$1.strace"
}

# Status values a tool documents as "output written": tidy exits 1 after
# warnings and 2 after errors, and with --force-output it writes the whole
# re-indented page in both cases. The tables show the status as it was.
status_ok() { # tool status
  case $1 in
    tidy) [[ $2 == 0 || $2 == 1 || $2 == 2 ]] ;;
    *) [[ $2 == 0 ]] ;;
  esac
}

# Median, standard deviation, min and max of a list of seconds, one per line.
summarize() {
  sort -g | awk '{ a[NR] = $1; s += $1; q += $1 * $1 }
    END {
      m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
      v = q / NR - (s / NR) ^ 2; if (v < 0) v = 0
      printf "%.6f\t%.6f\t%.6f\t%.6f\t%d\n", m, sqrt(v), a[1], a[NR], NR }'
}

# Times the given tools on one input, all in one hyperfine run so that they
# share the machine's state; prints per tool: median, stddev, min, max, a
# note ("-" when every run exited as it should), mean user + system seconds.
time_tools() { # id slowest-check-seconds tools...
  local szId=$1 nSlow=$2
  shift 2
  local -a aHf=() aNames=()
  local szTool szIn
  for szTool in "$@"; do
    szIn=$(tool_input "$szTool" "$szId")
    aNames+=("$szTool")
    aHf+=(-n "$szTool" "$BIN/redirect $szIn /dev/null $(tool_cmd "$szTool" | paste -sd' ')")
  done
  if have hyperfine && have jq; then
    local -a aRuns
    if [[ $MODE == smoke ]]; then
      aRuns=(--warmup 2 --runs 10)
    elif awk -v t="$nSlow" 'BEGIN { exit !(t > 20) }'; then
      aRuns=(--warmup 0 --runs 3) # a slow tool: keep the whole run within bounds
    elif [[ $szId == *-2M ]]; then
      aRuns=(--warmup 1 --min-runs 5)
    else
      aRuns=(--warmup 2 --min-runs 10)
    fi
    {
      printf 'hyperfine -N --ignore-failure --style basic %s --export-csv %s --export-json %s' \
        "${aRuns[*]}" "$RUNS/$szId.csv" "$RUNS/$szId.json"
      local i
      for ((i = 0; i < ${#aHf[@]}; i += 3)); do printf " \\\\\n    -n %s '%s'" "${aHf[i + 1]}" "${aHf[i + 2]}"; done
      printf '\n'
    } >> "$RUNS/commands.txt"
    # --ignore-failure: tidy's "written, with errors" is status 2. Every timed
    # run's status is checked against the tool's own list below instead.
    if ! hyperfine -N --ignore-failure --style basic "${aRuns[@]}" --export-csv "$RUNS/$szId.csv" \
      --export-json "$RUNS/$szId.json" "${aHf[@]}" > "$RUNS/$szId.hyperfine.txt" 2>&1; then
      log "hyperfine failed on $szId, see $RUNS/$szId.hyperfine.txt"
      return 0
    fi
    local szBad szNote
    for szTool in "${aNames[@]}"; do
      szBad=$(jq -r --arg n "$szTool" '.results[] | select(.command == $n) | .exit_codes[]' \
        "$RUNS/$szId.json" | sort -u | while read -r nCode; do
        status_ok "$szTool" "$nCode" || printf '%s ' "$nCode"
      done)
      szNote=-
      [[ -z $szBad ]] || szNote="some timed runs exited with status $szBad"
      # command,mean,stddev,median,user,system,min,max
      awk -F, -v szTool="$szTool" -v szNote="$szNote" '$1 == szTool {
        printf "%s\t%.6f\t%.6f\t%.6f\t%.6f\t%s\t%.6f\n", szTool, $4, $3, $7, $8, szNote, $5 + $6 }' \
        "$RUNS/$szId.csv"
    done
  else
    # No hyperfine (a smoke run on a bare machine): round-robin the tools.
    local i t0 t1
    for szTool in "${aNames[@]}"; do : > "$RUNS/$szId.$szTool.loop"; done
    for i in 1 2 3 4 5; do
      for szTool in "${aNames[@]}"; do
        local -a aCmd
        mapfile -t aCmd < <(tool_cmd "$szTool")
        szIn=$(tool_input "$szTool" "$szId")
        t0=$(date +%s%N)
        "$BIN/redirect" "$szIn" /dev/null "${aCmd[@]}" 2> /dev/null || true
        t1=$(date +%s%N)
        echo $(((t1 - t0) / 1000)) | awk '{ print $1 / 1e6 }' >> "$RUNS/$szId.$szTool.loop"
      done
    done
    for szTool in "${aNames[@]}"; do
      printf '%s\t' "$szTool"
      summarize < "$RUNS/$szId.$szTool.loop" | cut -f1-4 | tr '\n' '\t'
      printf -- '-\t-\n'
    done
  fi
}

# results.tsv: input tool bytes-read status rss-KiB complete median stddev min max note
# bytes-written cpu-seconds (mean user + system of the timed runs) write-calls
# (one row per tool, in the order given; "-" where there is nothing to show)
bench_input() { # id tools...
  local szId=$1
  shift
  log "-- $szId ($(input_field "$szId" 3) bytes)"
  local -a aTimed=()
  local szTool nSlow=0 szStatus nRss szComplete nWritten nSec szNote szErr
  local -A mRow=() mNote=() mTime=() mWritten=() mCpu=() mWrites=()
  local szCpu
  for szTool in "$@"; do
    mNote[$szTool]=-
    mWritten[$szTool]=-
    if ! tool_available "$szTool"; then
      mRow[$szTool]=$(printf '%s\t%s\t-\tmissing\t-\t-' "$szId" "$szTool")
      mNote[$szTool]="not installed (run with --install-peers)"
      log "   $szTool: not installed"
      continue
    fi
    if [[ $szTool == floor_linewrite && -z ${mTime[quillon]+set} ]]; then
      mRow[$szTool]=$(printf '%s\t%s\t-\tskipped\t-\t-' "$szId" "$szTool")
      mNote[$szTool]="no complete quillon output to copy"
      continue
    fi
    IFS=$'\t' read -r szStatus nRss szComplete nWritten nSec < <(check_run "$szTool" "$szId")
    log "   $szTool: exit $szStatus, max RSS $nRss KiB, complete: $szComplete, $nSec s"
    mWritten[$szTool]=$nWritten
    mWrites[$szTool]=$(count_writes "$szTool" "$szId")
    mRow[$szTool]=$(printf '%s\t%s\t%s\t%s\t%s\t%s' "$szId" "$szTool" \
      "$(wc -c < "$(tool_input "$szTool" "$szId")")" "$szStatus" "$nRss" "$szComplete")
    if status_ok "$szTool" "$szStatus" && [[ $szComplete == yes ]]; then
      mTime[$szTool]=pending
      aTimed+=("$szTool")
      if awk -v a="$nSec" -v b="$nSlow" 'BEGIN { exit !(a > b) }'; then nSlow=$nSec; fi
    else
      if ((szStatus == 124)); then
        szNote="timed out after $TIMEOUT s"
      elif ! status_ok "$szTool" "$szStatus"; then
        szNote="exit status $szStatus"
      else
        szNote="output incomplete"
      fi
      szErr=$(grep -m1 -v '^[[:space:]]*$' "$RUNS/$szId.$szTool.err" | cut -c1-100 | tr '\t|`' '   ' || true)
      if [[ -n $szErr ]]; then szNote="$szNote: $szErr"; fi
      mNote[$szTool]=$szNote
    fi
  done
  local szMedian szDev szMin szMax
  if ((${#aTimed[@]})); then
    while IFS=$'\t' read -r szTool szMedian szDev szMin szMax szNote szCpu; do
      mCpu[$szTool]=$szCpu
      if [[ $szNote == - ]]; then
        mTime[$szTool]=$(printf '%s\t%s\t%s\t%s' "$szMedian" "$szDev" "$szMin" "$szMax")
      else
        mNote[$szTool]=$szNote # a run that failed while timed has no time
      fi
    done < <(time_tools "$szId" "$nSlow" "${aTimed[@]}")
  fi
  local szTimes
  for szTool in "$@"; do
    szTimes=${mTime[$szTool]:-pending}
    [[ $szTimes != pending ]] || szTimes=$(printf -- '-\t-\t-\t-')
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "${mRow[$szTool]}" "$szTimes" "${mNote[$szTool]}" \
      "${mWritten[$szTool]}" "${mCpu[$szTool]:--}" "${mWrites[$szTool]:--}" >> "$RESULTS"
  done
}

run_suite() {
  rm -rf "$RUNS"
  mkdir -p "$RUNS"
  : > "$RESULTS"
  : > "$RUNS/commands.txt"
  local -a aFloors=(quillon floor_copy floor_linewrite)
  if [[ $MODE == full ]]; then
    log "== measuring"
    bench_input real "${aFloors[@]}" tidy
    bench_input minified "${aFloors[@]}" tidy
    bench_input "$NEST_S" "${aFloors[@]}"
    bench_input "$NEST_L" "${aFloors[@]}"
    bench_input real-2M "${aFloors[@]}" tidy js-beautify prettier
    bench_input minified-2M "${aFloors[@]}" tidy js-beautify prettier
  else
    log "== measuring (smoke)"
    local szId
    for szId in real minified "$NEST_S" "$NEST_L"; do bench_input "$szId" "${aFloors[@]}"; done
  fi
}

# field of results.tsv for (input, tool); columns as written by bench_input
result() { awk -F'\t' -v a="$1" -v b="$2" -v n="$3" '$1 == a && $2 == b { print $n }' "$RESULTS"; }
median() {
  local m
  m=$(result "$1" "$2" 7)
  [[ $m == - ]] && m=""
  echo "$m"
}
cpu() {
  local c
  c=$(result "$1" "$2" 13)
  [[ $c == - ]] && c=""
  echo "$c"
}
mibps() { # id tool
  local m
  m=$(median "$1" "$2")
  [[ -n $m ]] || return 0
  awk -v b="$(input_field "$1" 3)" -v m="$m" -v M="$MIB" 'BEGIN { printf "%.1f", b / M / m }'
}

CHECKS=$OUT/checks.tsv
check_line() { # label value op limit unit note
  local szVerdict
  if [[ -z $2 ]]; then
    szVerdict=MISS
  elif awk -v v="$2" -v op="$3" -v l="$4" 'BEGIN { exit !(op == "<=" ? v <= l : v >= l) }'; then
    szVerdict=PASS
  else
    szVerdict=MISS
  fi
  printf '%s\t%s\t%s\t%s %s%s\t%s\n' "$szVerdict" "$1" "${2:-n/a}" "$3" "$4" "$5" "$6" >> "$CHECKS"
}
ratio() {
  if [[ -n $1 && -n $2 ]]; then awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b }'; fi
}

evaluate() {
  : > "$CHECKS"
  local q
  q=$(median real quillon)
  check_line "real: quillon time / buffered copy" "$(ratio "$q" "$(median real floor_copy)")" "<=" 2 "" \
    "medians; CPU time ratio $(ratio "$(cpu real quillon)" "$(cpu real floor_copy)")"
  if [[ $MODE == full ]]; then
    local szTidyNote="medians on the same input" nTidy
    nTidy=$(ratio "$(median real tidy)" "$q")
    if [[ -z $nTidy ]]; then
      nTidy=$(ratio "$(mibps real quillon)" "$(mibps real-2M tidy)")
      szTidyNote="MiB/s of quillon on real over tidy's on real-2M"
    fi
    [[ $szTidyNote != medians* ]] ||
      szTidyNote="$szTidyNote; CPU time ratio $(ratio "$(cpu real tidy)" "$(cpu real quillon)")"
    check_line "real: speed-up over tidy" "$nTidy" ">=" 30 "" "$szTidyNote"
    check_line "real: speed-up over js-beautify" \
      "$(ratio "$(mibps real quillon)" "$(mibps real-2M js-beautify)")" ">=" 100 "" \
      "MiB/s of quillon on real over js-beautify's on real-2M"
  fi
  local szId
  for szId in minified "$NEST_S" "$NEST_L"; do
    check_line "$szId: quillon time / per-line-write floor" \
      "$(ratio "$(median "$szId" quillon)" "$(median "$szId" floor_linewrite)")" "<=" 1.5 "" \
      "the floor copies quillon's output; CPU time ratio $(ratio "$(cpu "$szId" quillon)" "$(cpu "$szId" floor_linewrite)")"
  done
  check_line "$NEST_L time / $NEST_S time (quillon)" \
    "$(ratio "$(median "$NEST_L" quillon)" "$(median "$NEST_S" quillon)")" "<=" 2.2 "" \
    "linear would be 2.0; CPU time ratio $(ratio "$(cpu "$NEST_L" quillon)" "$(cpu "$NEST_S" quillon)")"
  local nRss
  nRss=$(result real quillon 5)
  [[ $nRss =~ ^[0-9]+$ ]] || nRss=""
  check_line "real: quillon peak memory" "$(ratio "$nRss" 1024)" "<=" 8 " MiB" "max RSS"
  for szId in minified "$NEST_S" "$NEST_L"; do
    nRss=$(result "$szId" quillon 5)
    [[ $nRss =~ ^[0-9]+$ ]] || nRss=""
    local nLimit
    nLimit=$(awk -v l="$(input_field "$szId" 5)" -v M="$MIB" 'BEGIN { printf "%.1f", (3 * l + 8 * M) / M }')
    check_line "$szId: quillon peak memory" "$(ratio "$nRss" 1024)" "<=" "$nLimit" " MiB" \
      "3 x longest line + 8 MiB"
  done
}

print_checks() {
  log ""
  if [[ $MODE == smoke ]]; then
    log "== targets (smoke inputs are too small for the timings to mean much; only failures fail)"
  else
    log "== targets"
  fi
  awk -F'\t' '{ printf "%-4s  %-52s %8s  (%s)  %s\n", $1, $2, $3, $4, $5 }' "$CHECKS" >&2
}

# Quillon must run and be complete on every input; anything else is a
# failed run, whatever the timings say.
quillon_ok() {
  local nBad
  nBad=$(awk -F'\t' '$2 == "quillon" && ($4 != "0" || $6 != "yes")' "$RESULTS" | wc -l)
  ((nBad == 0))
}

versions() {
  local szState=clean
  # The report itself is rewritten by every run; only source changes count.
  [[ -z $(git -C "$ROOT" status --porcelain -- . ':!bench/RESULTS.md' ':!bench/throughput.svg' \
    2> /dev/null) ]] || szState="with local changes"
  printf '| quillon | %s (%s) |\n' "$(git -C "$ROOT" rev-parse --short HEAD 2> /dev/null || echo '?')" \
    "$szState"
  printf '| compiler | %s |\n' "$(c++ --version | head -1)"
  printf '| tidy | %s |\n' "$(tidy --version 2> /dev/null || echo 'not installed')"
  printf '| js-beautify | %s |\n' "$("$PEERS/node_modules/.bin/html-beautify" --version 2> /dev/null || echo 'not installed')"
  printf '| prettier | %s |\n' "$("$PEERS/node_modules/.bin/prettier" --version 2> /dev/null || echo 'not installed')"
  printf '| node | %s |\n' "$(node --version 2> /dev/null || echo 'not installed')"
  printf '| hyperfine | %s |\n' "$(hyperfine --version 2> /dev/null || echo 'not installed')"
  printf '| time | %s |\n' "$(dpkg-query -W -f '${Version}' time 2> /dev/null || echo '?')"
  printf '| gnuplot | %s |\n' "$(gnuplot --version 2> /dev/null || echo 'not installed')"
}

write_chart() {
  have gnuplot || {
    log "gnuplot missing: no chart"
    return 0
  }
  # One bar per (input, tool) that produced a time, a gap between inputs.
  awk -F'\t' -v M="$MIB" '
    FNR == NR { nInput[$1] = $3; next }
    $7 != "-" && $7 != "" {
      if ($1 != szLast) { if (n) x += 0.8; szLast = $1 }
      printf "%.1f\t\"%s / %s\"\t%.4g\t%d\n", x++, $1, $2, nInput[$1] / M / $7,
        ($2 == "quillon") ? 2062260 : ($2 ~ /^floor/) ? 10132122 : 14034728; n++ }' \
    "$INPUTS" "$RESULTS" > "$RUNS/chart.dat"
  cat > "$RUNS/chart.gp" <<EOF
set terminal svg size 1100,560 dynamic noenhanced font "sans,11" background "white"
set output "$BENCH_DIR/throughput.svg"
set title "MiB of the input per second (log scale; higher is better)"
set logscale y
set yrange [0.1:*]
set grid ytics
set style fill solid 0.85 border -1
set boxwidth 0.8
set xtics rotate by -45 left font ",9" nomirror
set key top right
set datafile separator tab
set bmargin 10
set rmargin 10
set lmargin 9
set ylabel "MiB/s"
plot "$RUNS/chart.dat" using 1:3:4:xtic(2) with boxes lc rgb variable notitle, \\
     "" using 1:3:(column(3) >= 10 ? sprintf("%.0f", column(3)) : sprintf("%.2g", column(3))) \\
       with labels offset 0,0.7 font ",8" notitle, \\
     NaN with boxes lc rgb "#1f77b4" title "quillon", \\
     NaN with boxes lc rgb "#9a9a9a" title "floors (copy programs)", \\
     NaN with boxes lc rgb "#d62728" title "peers"
EOF
  gnuplot "$RUNS/chart.gp"
}

write_report() {
  local szReport=$BENCH_DIR/RESULTS.md
  {
    echo "# Benchmark results"
    echo
    echo "Written by \`bench/run.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'); the run took $(($(date +%s) - T_START)) s."
    echo "Medians of repeated runs, all tools on an input timed in one hyperfine run. MiB/s is the"
    echo "input's size over the tool's median (MiB = 1,048,576 bytes), also for floor_linewrite, which"
    echo "reads quillon's output of the input: so MiB/s compare like times. Inputs and how they are made:"
    echo "\`bench/README.md\`. CPU s is the mean user + system time of the timed runs: on a busy"
    echo "machine it moves less than the wall time does."
    echo
    echo "![throughput](throughput.svg)"
    echo
    echo "## Targets"
    echo
    echo "| verdict | check | measured | target | how |"
    echo "|---|---|---|---|---|"
    awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$CHECKS"
    echo
    echo "## Results"
    local szId
    for szId in $(cut -f1 "$INPUTS"); do
      echo
      echo "### $szId: $(input_field "$szId" 7)"
      echo
      echo "$(input_field "$szId" 3) bytes, $(input_field "$szId" 4) lines, longest line $(input_field "$szId" 5) bytes."
      echo
      echo "| tool | bytes read | bytes written | write calls | median s | stddev s | min-max s | MiB/s | x quillon time | CPU s | max RSS MiB | exit | complete | note |"
      echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
      awk -F'\t' -v szId="$szId" -v M="$MIB" -v q="$(median "$szId" quillon)" -v nIn="$(input_field "$szId" 3)" '
        $1 == szId {
          bT = ($7 != "-" && $7 != "")
          rss = ($5 ~ /^[0-9]+$/) ? sprintf("%.1f", $5 / 1024) : "-"
          printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $2, $3, $12, $14,
            bT ? sprintf("%.4f", $7) : "-", bT ? sprintf("%.4f", $8) : "-",
            bT ? sprintf("%.4f-%.4f", $9, $10) : "-", bT ? sprintf("%.1f", nIn / M / $7) : "-",
            (bT && q != "") ? sprintf("%.2f", $7 / q) : "-", (bT && $13 != "-") ? sprintf("%.4f", $13) : "-",
            rss, $4, $6, ($11 == "-") ? "" : $11 }' "$RESULTS"
    done
    if [[ -s $RUNS/engine_bench.json ]]; then
      echo
      echo "### engine_bench: the engine's units on one generated nested line"
      echo
      echo "\`bench/engine_bench.cc\`, median of 3 repetitions, bytes of line per second of CPU time"
      echo "(MiB/s). Flat rows are linear in the line; a row that falls by the length factor is quadratic."
      echo
      jq -r '
        [.benchmarks[] | select(.aggregate_name == "median")
         | {unit: (.run_name | split("/")[0] | ltrimstr("BM_")), len: (.run_name | split("/")[1] | tonumber),
            mibps: (.bytes_per_second / 1048576)}] as $rows
        | ($rows | map(.len) | unique) as $lens
        | ($rows | map(.unit) | unique) as $units
        | "| unit | " + ($lens | map(if . >= 1048576 then "\(. / 1048576) MiB" else "\(. / 1024) KiB" end) | join(" | ")) + " |",
          "|---|" + ($lens | map("---") | join("|")) + "|",
          ($units[] as $u | "| \($u) | " + ($lens | map(. as $l | ($rows[] | select(.unit == $u and .len == $l) | .mibps | if . >= 10 then floor | tostring else (. * 10 | floor) / 10 | tostring end) // "-") | join(" | ")) + " |")
      ' "$RUNS/engine_bench.json"
    fi
    echo
    echo "## Inputs"
    echo
    echo "| input | bytes | lines | longest line | sha256 (first 16) | what |"
    echo "|---|---|---|---|---|---|"
    awk -F'\t' '{ printf "| %s | %s | %s | %s | `%s` | %s |\n", $1, $3, $4, $5, $6, $7 }' "$INPUTS"
    echo
    echo "The real-HTML corpus: every \`*.html\`/\`*.htm\` regular file under the doc folders listed in"
    echo "\`bench/run.sh\` (\`DOC_DIRS\`), sorted by path (C locale), concatenated, cut at $REAL_BYTES bytes."
    echo "Bytes taken per folder (the last file may be cut):"
    echo
    echo "| folder | files | bytes |"
    echo "|---|---|---|"
    awk -F'\t' '{ split($2, a, "/"); d = "/" a[2] "/" a[3] "/" a[4] "/" a[5]; if (!(d in n)) o[++k] = d
      n[d]++; b[d] += $1 } END { for (i = 1; i <= k; i++) printf "| %s | %d | %d |\n", o[i], n[o[i]], b[o[i]] }' \
      "$IN/corpus.tsv"
    echo
    echo "<details><summary>All $(wc -l < "$IN/corpus.tsv") files, in order, with the bytes taken</summary>"
    echo
    echo '```'
    cat "$IN/corpus.tsv"
    echo '```'
    echo "</details>"
    echo
    echo "## Machine"
    echo
    echo "| | |"
    echo "|---|---|"
    echo "| cores (nproc) | $(nproc) |"
    echo "| CPU | $(lscpu | awk -F': *' '/^Model name/ { print $2; exit }') |"
    echo "| memory | $(free -m | awk '/^Mem:/ { printf "%.1f GiB", $2 / 1024 }') |"
    echo "| system | $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r) |"
    echo "| load average (1, 5, 15 min) | $LOAD_START at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end |"
    echo
    echo "## Versions"
    echo
    echo "| tool | version |"
    echo "|---|---|"
    versions
    echo
    echo "## Commands"
    echo
    echo "Each tool reads the input on standard input. The exact command lines (\`OUT\` = the scratch folder):"
    echo
    echo '```'
    local szTool
    for szTool in quillon floor_copy floor_linewrite tidy js-beautify prettier; do
      printf '%-16s %s\n' "$szTool" "$(tool_cmd "$szTool" | paste -sd' ' | sed "s|$OUT|OUT|g; s|$ROOT/||g")"
    done
    echo '```'
    echo
    echo "Each tool first runs once under \`/usr/bin/time -v\` (peak memory, exit status, output kept"
    echo "for the completeness check), then the tools that succeeded are timed together:"
    echo
    echo '```'
    sed "s|$OUT|OUT|g; s|$ROOT/||g" "$RUNS/commands.txt"
    echo '```'
  } > "$szReport"
  log "wrote $szReport"
}

main() {
  mkdir -p "$OUT"
  ((INSTALL_PEERS)) && install_peers
  if [[ $MODE == full ]]; then
    local szTool
    for szTool in hyperfine jq /usr/bin/time; do
      have "$szTool" || die "$szTool is missing; run with --install-peers"
    done
  fi
  build_quillon
  build_helpers
  make_inputs
  run_suite
  if [[ $MODE == full ]]; then
    build_micro
    run_micro
  fi
  evaluate
  print_checks
  if [[ $MODE == full ]]; then
    write_chart
    write_report
  fi
  log "total: $(($(date +%s) - T_START)) s"
  if ! quillon_ok; then
    log "run.sh: quillon failed or wrote incomplete output on some input (see $RESULTS)"
    exit 1
  fi
}

main
