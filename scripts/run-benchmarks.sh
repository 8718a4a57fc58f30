#!/usr/bin/env bash
# Builds Release and runs every benchmark in one program, so that each ratio
# is measured side by side in one run. Writes Google Benchmark's JSON to
# bench/results/latest.json and the summary to bench/results/latest.md and
# latest-summary.json; the summary table (with the machine) goes to stdout,
# the benchmark's own console output to stderr.
#
#   scripts/run-benchmarks.sh [benchmark flags, e.g. --benchmark_filter=Broadcast]
#
# Uses port 49100 (XPluginStop is measured on the real plugin file): stop
# anything serving it first. BUILD_DIR picks the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTORRA_BENCHMARKS=ON >&2
cmake --build "$build" -j"$jobs" --target vantorra_bench >&2

mkdir -p bench/results
"$build/bench/vantorra_bench" \
  --benchmark_out=bench/results/latest.json --benchmark_out_format=json \
  --summary_out=bench/results/latest.md --summary_json=bench/results/latest-summary.json \
  "$@" >&2
cat bench/results/latest.md
