#!/usr/bin/env bash
# PHP's own tokens before and after formatting PHP files that hold markup:
# in both layouts, with and without comment removal, every file's tokens
# must come back unchanged but for blanks outside strings. Run over the
# bundled fixtures, then over the PHP files of two Debian packages that mix
# PHP with markup (a wiki and a database front end), fetched with
# `apt-get download` and unpacked, never installed: every file where a
# region ends (it holds "?>", "<?=" or a heredoc) and every eighth other.
#
# usage: run.sh QUILLON WORK_DIR
set -uo pipefail
quillon=$1
work=$2/php-tokens
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v php >/dev/null || ! php -r 'exit(function_exists("token_get_all") ? 0 : 1);'; then
  echo "SKIP: php with its tokenizer is not installed (apt-get install php-cli)"
  exit 0
fi
# With short open tags "<?" would begin PHP too, while the formatter reads
# only "<?php" and "<?=" as PHP; Debian's php.ini has them off already.
compare=(php -d short_open_tag=0 "$here/compare_tokens.php" "$quillon")
layouts=("2 D D D" "2 D D D rcmt" "2 H H H html" "2 H H H html,rcmt")
mkdir -p "$work"

status=0
find "$here/fixtures" -name '*.php' | sort > "$work/fixtures.txt"
"${compare[@]}" "$work/fixtures.txt" "${layouts[@]}" || status=1

packages=(dokuwiki phpmyadmin)
if [ ! -f "$work/unpacked" ]; then
  rm -rf "$work/debs" "$work/tree" && mkdir -p "$work/debs" "$work/tree"
  if (cd "$work/debs" && apt-get download -q "${packages[@]}" >/dev/null 2>&1); then
    for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/tree"; done
    touch "$work/unpacked"
  fi
fi
if [ ! -f "$work/unpacked" ]; then
  [ $status -eq 0 ] || exit 1
  echo "SKIP: could not download ${packages[*]} (apt-get download); the fixtures passed"
  exit 0
fi
find "$work/tree" -name '*.php' -type f | LC_ALL=C sort > "$work/all.txt"
xargs -d '\n' grep -l -E '\?>|<\?=|<<<' < "$work/all.txt" > "$work/sample.txt"
grep -vxF -f "$work/sample.txt" "$work/all.txt" | awk 'NR % 8 == 1' >> "$work/sample.txt"
echo "${packages[*]}: $(wc -l < "$work/sample.txt") of $(wc -l < "$work/all.txt") PHP files"
"${compare[@]}" "$work/sample.txt" "${layouts[@]}" || status=1
exit $status
