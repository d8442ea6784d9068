#!/usr/bin/env bash
# Packs the Windows release: quillon.exe (stripped), README.md and LICENSE in
# one folder, zipped as BUILD/quillon-VERSION-win64.zip.
#
#   tools/windows-zip.sh [BUILD]     (default build-windows)
#
# A script rather than CPack: the project's CPack settings describe the Debian
# package, and one CPack configuration serves one build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
exe="$build/quillon.exe"
[ -f "$exe" ] || { echo "no $exe: cross-build first (see README.md, Windows)" >&2; exit 1; }

version=$(sed -n 's/^project(quillon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="quillon-$version-win64"
stage="$build/zip/$name"
rm -rf "$build/zip"
mkdir -p "$stage"
cp README.md LICENSE "$stage/"
strip=$(command -v x86_64-w64-mingw32-strip || true)
if [ -n "$strip" ]; then
  "$strip" -o "$stage/quillon.exe" "$exe"
else
  cp "$exe" "$stage/"
fi
rm -f "$build/$name.zip"
(cd "$build/zip" && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "$build/$name.zip"
