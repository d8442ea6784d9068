#!/usr/bin/env bash
# Formats the C and C++ sources with the project's .clang-format, or with
# --check says which files it would change and fails. The test suites are
# left out: their tables keep one case to a line, which the formatter would
# spread over a line per field.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'engine/*.cc' 'engine/*.h' 'cli/*.cc' 'cli/*.h' 'web/*.cc' \
  'fuzz/*.cc' 'bench/*.cc' 'bench/*.h' 'bench/*.c' 'tests/support/*.h')
if ! command -v clang-format >/dev/null; then
  echo "SKIP: clang-format is not installed (apt-get install clang-format)"
  exit 0
fi
if [ "${1:-}" = --check ]; then
  clang-format --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} files as .clang-format writes them"
else
  clang-format -i "${files[@]}"
fi
