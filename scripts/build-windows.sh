#!/usr/bin/env bash
# Cross-builds the Windows plugin (plugin/bin/VantorraBridge/win_x64/VantorraBridge.xpl),
# the stand-in's XPLM_64.dll and simhost.exe with mingw-w64, into build-win/
# (or the folder given as the first argument).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win}
jobs=${VANTORRA_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DVANTORRA_BENCHMARKS=OFF
cmake --build "$build" -j"$jobs"
