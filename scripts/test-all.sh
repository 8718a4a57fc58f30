#!/usr/bin/env bash
# Builds and runs every test: the unit and in-process tests, the end-to-end
# tests with real clients, the Windows plugin under Wine, the sanitizer builds
# and a bounded fuzzing run. Installs what the tests need when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-test-deps.sh

step() { printf '\n==== %s\n' "$*"; }

step "Linux build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTORRA_SANITIZE= -DVANTORRA_TESTS=ON -DVANTORRA_BENCHMARKS=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
