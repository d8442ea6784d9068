#!/usr/bin/env bash
# Makes the Debian package from a built tree, unpacks it into a scratch root
# and checks what a user would get: the package's fields, its file list, the
# installed program at work, the manual page and the documents.
#
#   tests/package/deb_test.sh BUILD_DIR            those checks
#   tests/package/deb_test.sh --lintian BUILD_DIR  lintian's verdict alone
#
# Prints "SKIP: ..." and exits 0 where dpkg (or lintian) is missing. Exit
# status 1 on any failed check.
set -u

lintian_only=0
if [ "${1:-}" = --lintian ]; then
  lintian_only=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--lintian] BUILD_DIR" >&2
  exit 2
fi
build=$(realpath "$1") || exit 2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

tools=(cpack dpkg-deb dpkg)
[ "$lintian_only" = 0 ] || tools+=(lintian)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool not installed"
    exit 0
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
check() {  # $1: what was checked; the rest: the command that must succeed
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failed=1
  fi
}
check_same() {  # $1: what was checked; $2: the file wanted; $3: the file made
  if cmp -s "$2" "$3"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    diff -u "$2" "$3" | sed 's/^/     /'
    failed=1
  fi
}

# -B keeps the package and cpack's staging out of the build tree.
if ! (cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
  echo "FAIL cpack -G DEB"
  sed 's/^/     /' "$scratch/cpack.log"
  exit 1
fi
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL cpack made one .deb: ${debs[*]##*/}"
  exit 1
fi
deb=${debs[0]}
echo "ok   cpack made ${deb##*/}"

if [ "$lintian_only" = 1 ]; then
  # Errors and warnings fail; lintian's informational tags (hardening hints
  # and the like) are only shown.
  lintian --display-level '>=info' "$deb" >"$scratch/lintian" 2>&1
  sed 's/^/     /' "$scratch/lintian"
  if grep -qE '^[EW]: ' "$scratch/lintian"; then
    echo "FAIL lintian reports errors or warnings"
    exit 1
  fi
  echo "ok   lintian reports no error or warning"
  exit 0
fi

field() { dpkg-deb -f "$deb" "$1"; }
check "Package is quillon" test "$(field Package)" = quillon
check "Section is text" test "$(field Section)" = text
check "Maintainer is Quillon developers" test "$(field Maintainer)" = "Quillon developers <quillon@example.org>"
check "Description is set" test -n "$(field Description)"
check "Architecture is the machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"

# Exactly the program, its manual page and its documents: no headers or
# libraries of build dependencies that install rules of their own.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$scratch/files"
doc=usr/share/doc/quillon
printf '%s\n' usr/bin/quillon usr/share/man/man1/quillon.1.gz "$doc/copyright" \
  "$doc/changelog.gz" "$doc/README.md.gz" "$doc/editors.md.gz" | sort >"$scratch/files.expected"
check_same "the package holds exactly the program, the manual page and the documents" \
  "$scratch/files.expected" "$scratch/files"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/quillon
check "usr/bin/quillon is executable" test -x "$bin"

printf '<ul><li>a</li>\n' >"$scratch/in.html"
printf '<ul>\n  <li>a</li>\n' >"$scratch/want.html"
"$bin" 2 D D D <"$scratch/in.html" >"$scratch/got.html"
status=$?
check "the installed program exits 0" test "$status" -eq 0
check_same "the installed program re-indents" "$scratch/want.html" "$scratch/got.html"

"$bin" --version >"$scratch/version" 2>&1
check "the installed program answers --version" grep -qx "quillon $(field Version)" "$scratch/version"

# gzip -9n: no name or time stamp in the header, so two builds give the same
# bytes (lintian checks the time stamp too).
gunzipped_as() {  # $1: the installed .gz, $2: the source file it must hold
  # Header bytes 3 to 7: the flags (bit 3: a name follows) and the time stamp.
  gzip -dc "$1" | cmp -s - "$2" && [ "$(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n')" = 0000000000 ]
}
check "the manual page is installed as written, gzipped" \
  gunzipped_as "$root/usr/share/man/man1/quillon.1.gz" "$source_dir/man/quillon.1"
check "README.md is installed, gzipped" gunzipped_as "$root/$doc/README.md.gz" "$source_dir/README.md"
check "the editor recipes are installed, gzipped" \
  gunzipped_as "$root/$doc/editors.md.gz" "$source_dir/docs/editors.md"
check "the changelog's latest entry is this version" \
  bash -c 'gzip -dc "$1" | head -n1 | grep -qF "quillon ($2) "' _ "$root/$doc/changelog.gz" "$(field Version)"
# The manual's SEE ALSO points at the documents the package ships.
for path in $(grep -o '/usr/share/doc/quillon/[A-Za-z.]*' "$source_dir/man/quillon.1" | sed 's/\.$//'); do
  check "the manual's $path is in the package" test -f "$root$path"
done
if command -v man >/dev/null; then
  # man -l formats the installed file itself, as `man quillon` would after dpkg -i.
  check "the installed manual page formats" \
    bash -c 'MANWIDTH=80 man -l "$1" 2>/dev/null | grep -q "re-indent HTML source"' _ \
    "$root/usr/share/man/man1/quillon.1.gz"
fi

exit "$failed"
