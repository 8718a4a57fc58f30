#!/usr/bin/env bash
# Builds the Windows files (build-win/) and runs their tests under Wine from a
# Linux build (build/, or the folder given as the first argument): the files'
# exports and imports, the Winsock layer's tests, the Windows plugin in the
# Windows stand-in against Python and Node clients, and the release package.
# Needs mingw-w64, wine64, Debian's python3-websockets and node
# (scripts/install-test-deps.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=${1:-$root/build}
win=${VANTORRA_WINDOWS_BUILD:-$root/build-win}
jobs=${VANTORRA_JOBS:-$(nproc 2>/dev/null || echo 2)}

"$root/scripts/build-windows.sh" "$win"
# Configured again so that the Linux build finds the cross build and
# registers the Windows tests.
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=Release -DVANTORRA_WINDOWS_BUILD_DIR="$win"
cmake --build "$linux" -j"$jobs"
ctest --test-dir "$linux" -L windows --output-on-failure -j"$jobs"
