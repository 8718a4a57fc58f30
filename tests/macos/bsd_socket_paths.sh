#!/bin/sh
# Builds the server tests with the socket layer's macOS paths
# (VANTORRA_BSD_SOCKETS) into BUILD and runs them, with the test of which
# calls that build makes.
#
# Usage: bsd_socket_paths.sh SOURCE BUILD CXX
set -eu
src=$1 build=$2 cxx=$3
jobs=${VANTORRA_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
  -DVANTORRA_BSD_SOCKETS=ON -DVANTORRA_TESTS=ON -DVANTORRA_BENCHMARKS=OFF -DVANTORRA_SANITIZE= \
  -DVANTORRA_WINDOWS_BUILD_DIR="$build/no-windows-build" >/dev/null
cmake --build "$build" -j"$jobs" --target server_tests server_port_tests socket_paths_tests
ctest --test-dir "$build/tests/macos" --output-on-failure
ctest --test-dir "$build/tests/server" --output-on-failure -j"$jobs"
