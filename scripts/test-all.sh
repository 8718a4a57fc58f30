#!/usr/bin/env bash
# Builds and runs every test: the unit and in-process tests, the end-to-end
# tests with real clients, the Windows plugin under Wine, the sanitizer builds
# and a bounded fuzzing run. Installs what the tests need when it is missing.
#
# VANTORRA_FUZZ_SECONDS sets each fuzz target's time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
step() { printf '\n==== %s (%d s so far)\n' "$*" $((SECONDS - started)); }

step "Installing what the tests need"
scripts/install-test-deps.sh

step "Windows cross build"
scripts/build-windows.sh build-win

step "macOS cross build"
scripts/build-macos.sh

step "Linux build, and every test of it (the Windows and macOS groups included)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTORRA_SANITIZE= -DVANTORRA_TESTS=ON \
  -DVANTORRA_BENCHMARKS=ON -DVANTORRA_WINDOWS_BUILD_DIR="$PWD/build-win"
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
linux_tests=$(cd build && ctest -N | sed -n 's/^Total Tests: *//p')

step "Older Linux systems: the plugin's symbol ceiling, and the plugin on Debian 11"
(cd build && ctest -R '^linux_compat\.' --output-on-failure -V | grep -E '^[0-9]+: ' | cut -d' ' -f2-)

step "Sanitizers"
scripts/test-sanitizers.sh

step "Fuzzing"
scripts/fuzz.sh "${VANTORRA_FUZZ_SECONDS:-60}"

step "Done: every step passed"
# set -e has stopped the run at the first failure, so reaching here means
# every test of the Linux run (and of the sanitizer runs) passed.
echo "ctest: ${linux_tests} passed, 0 failed"
