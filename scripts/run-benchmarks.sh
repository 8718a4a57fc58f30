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
# Then the floods' program (bench/flood_bench.cpp) appends its table; with
# BASELINE_PLUGIN=path/to/an/older/VantorraBridge.xpl it runs that file first,
# for the figures before a change, side by side in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTORRA_BENCHMARKS=ON >&2
cmake --build "$build" -j"$jobs" --target vantorra_bench vantorra_flood_bench >&2

mkdir -p bench/results
"$build/bench/vantorra_bench" \
  --benchmark_out=bench/results/latest.json --benchmark_out_format=json \
  --summary_out=bench/results/latest.md --summary_json=bench/results/latest-summary.json \
  "$@" >&2
cat bench/results/latest.md

{
  if [ -n "${BASELINE_PLUGIN:-}" ]; then
    printf '\nThe floods, on %s (before):\n\n' "$BASELINE_PLUGIN"
    "$build/bench/vantorra_flood_bench" "$BASELINE_PLUGIN" || true
  fi
  printf '\nThe floods, on this build:\n\n'
  "$build/bench/vantorra_flood_bench" || true
} > bench/results/latest-floods.md
cat bench/results/latest-floods.md
