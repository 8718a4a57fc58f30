#!/usr/bin/env bash
# The Linux-systems proof on its own, as docs/building.md gives it: the
# symbol ceiling and the load on Debian 11. A build/ that the demo configured
# leaves the tests out, and ctest then finds none and exits 0, proving
# nothing; so this configures the tests in (keeping the build's other
# options), builds what they load, and fails when no test ran or one skipped.
#
#   tests/linux_compat/prove.sh [BUILD_DIR]     (as root: the load runs in a chroot)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -DVANTORRA_TESTS=ON >/dev/null
cmake --build "$build" --target VantorraBridge new_runtime_fixture -j"$jobs"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$build" -R '^linux_compat\.' --no-tests=error --output-on-failure 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"
if grep -q '\*\*\*Skipped\|Not Run' "$log"; then
  echo "prove: a linux_compat test was skipped, so this run proves nothing about it" >&2
  exit 1
fi
