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

# Configured as the test command configures build/, so that the two share it
# without undoing each other's settings.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
fi
cmake --build "$build" --target simhost VantorraBridge monitor_page -j"$jobs" >&2

echo "run-demo: the plugin serves ws://127.0.0.1:49100 while this runs; Ctrl-C stops it" >&2
exec "$build/simhost/simhost" --plugin "$root/plugin/bin/VantorraBridge/lin_x64/VantorraBridge.xpl" "$@"
