#!/bin/sh
# The main job, for anyone without X-Plane: builds the plugin and the
# simulator stand-in (Release, into build/) when they are missing or out of
# date, then flies the built-in flight (Zurich to Duesseldorf, about an hour)
# with the plugin serving it on ws://127.0.0.1:49100, until Ctrl-C.
#
#   scripts/run-demo.sh [simhost options]
#
# For example --time-factor 60 (the whole flight in about a minute), --loop,
# --start-at 1600 (in cruise), --quiet; --help lists them all.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)

# A first configuration leaves the tests and benchmarks out, so that the demo
# needs nothing but a compiler and cmake (no GoogleTest, no Google Benchmark).
# A build/ that the test command has configured is used as it is: that
# command states all of its options itself.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DVANTORRA_TESTS=OFF -DVANTORRA_BENCHMARKS=OFF >&2
fi
cmake --build "$build" --target simhost VantorraBridge monitor_page -j"$jobs" >&2

# simhost says that the plugin serves once it does: after its options are
# read and the plugin has started.
exec "$build/simhost/simhost" --plugin "$root/plugin/bin/VantorraBridge/lin_x64/VantorraBridge.xpl" "$@"
