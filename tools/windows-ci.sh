#!/usr/bin/env bash
# The Windows part of CI: cross-builds quillon.exe with mingw-w64 (warnings
# are errors), packs the release zip, and runs tests/windows/run.sh on the
# executable under Wine. Installs the cross compiler and Wine from Debian
# when they are missing; when that is not possible it says SKIP and exits 0,
# so that only these tests are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

find_wine() { command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2>/dev/null || true; }

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
[ -n "$(find_wine)" ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
    echo "SKIP: could not install ${missing[*]}: the Windows build and its tests did not run"
    exit 0
  fi
fi

cmake --preset windows >/dev/null
cmake --build --preset windows -j2
zip=$(tools/windows-zip.sh build-windows)
cmake -E tar tf "$zip"

# Last, so that its summary closes the step.
WINE=$(find_wine) tests/windows/run.sh build-windows/quillon.exe
