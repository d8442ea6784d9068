#!/usr/bin/env bash
# Makes the Debian package from a built tree, unpacks it into a scratch root
# and checks what a user would get: the package's fields, its file list, the
# installed program at work, and the manual page.
#
#   tests/package/deb_test.sh BUILD_DIR
#
# Prints "SKIP: ..." and exits 0 where dpkg is missing. Exit status 1 on any
# failed check.
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(realpath "$1") || exit 2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in cpack dpkg-deb dpkg; do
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

field() { dpkg-deb -f "$deb" "$1"; }
check "Package is quillon" test "$(field Package)" = quillon
check "Section is text" test "$(field Section)" = text
check "Maintainer is Quillon developers" test "$(field Maintainer)" = "Quillon developers"
check "Description is set" test -n "$(field Description)"
check "Architecture is the machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"

# Exactly the program, its manual page and the license: no headers or
# libraries of build dependencies that install rules of their own.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$scratch/files"
printf '%s\n' usr/bin/quillon usr/share/doc/quillon/copyright usr/share/man/man1/quillon.1 \
  | sort >"$scratch/files.expected"
if cmp -s "$scratch/files" "$scratch/files.expected"; then
  echo "ok   the package holds exactly the program, the manual page and the license"
else
  echo "FAIL the package holds exactly the program, the manual page and the license"
  diff -u "$scratch/files.expected" "$scratch/files" | sed 's/^/     /'
  failed=1
fi

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/quillon
check "usr/bin/quillon is executable" test -x "$bin"

printf '<ul><li>a</li>\n' >"$scratch/in.html"
printf '<ul>\n  <li>a</li>\n' >"$scratch/want.html"
"$bin" 2 D D D <"$scratch/in.html" >"$scratch/got.html"
status=$?
check "the installed program exits 0" test "$status" -eq 0
if cmp -s "$scratch/got.html" "$scratch/want.html"; then
  echo "ok   the installed program re-indents"
else
  echo "FAIL the installed program re-indents"
  diff -u "$scratch/want.html" "$scratch/got.html" | sed 's/^/     /'
  failed=1
fi

"$bin" --version >"$scratch/version" 2>&1
check "the installed program answers --version" grep -qx "quillon $(field Version)" "$scratch/version"

check "the manual page is installed as written" \
  cmp -s "$root/usr/share/man/man1/quillon.1" "$source_dir/man/quillon.1"
if command -v man >/dev/null; then
  # man -l formats the installed file itself, as `man quillon` would after dpkg -i.
  check "the installed manual page formats" \
    bash -c 'MANWIDTH=80 man -l "$1" 2>/dev/null | grep -q "re-indent HTML source"' _ \
    "$root/usr/share/man/man1/quillon.1"
fi

exit "$failed"
