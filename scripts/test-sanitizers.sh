#!/usr/bin/env bash
# Builds the whole test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer (build-asan/) and under ThreadSanitizer
# (build-tsan/), and runs it with ctest. Any sanitizer report fails the run:
# the sanitizers halt the process on the first one, and every report of any
# process (the end-to-end tests' stand-in program included) is also written
# to <build>/sanitizer-reports/, which must stay empty.
#
#   scripts/test-sanitizers.sh [address|thread]...   (default: both)
#
# VANTORRA_SOAK_SECONDS bounds the soak's churn (default here 20 s: the
# instrumented build is several times slower). SANITIZER_CTEST_EXCLUDE is a
# ctest -E pattern of tests to leave out (default: the Windows build's tests,
# which run a cross-compiled plugin under Wine that no sanitizer instruments,
# and the tests that hold the docs, the client kit and the
# monitor page to the stream: they drive the plugin the way the end-to-end
# tests already do under the sanitizers, and only cost the run minutes; and
# the landing's rate table, whose two dozen approaches at real time hold the
# contact's arithmetic to the truth, which e2e.touchdown already drives
# through the instrumented plugin).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
exclude=${SANITIZER_CTEST_EXCLUDE:-'^(windows|clientkit|docs|monitor)\.|^e2e\.touchdown_rates$'}
export VANTORRA_SOAK_SECONDS=${VANTORRA_SOAK_SECONDS:-20}

status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    address) dir=build-asan; sanitize=address,undefined ;;
    thread) dir=build-tsan; sanitize=thread ;;
    *) echo "test-sanitizers.sh: unknown kind $kind (address or thread)" >&2; exit 2 ;;
  esac
  printf '\n==== %s sanitizer: %s\n' "$kind" "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORRA_SANITIZE="$sanitize" \
    -DVANTORRA_TESTS=ON -DVANTORRA_BENCHMARKS=OFF
  cmake --build "$dir" -j"$jobs"

  reports="$PWD/$dir/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  common="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/report"
  export ASAN_OPTIONS="$common:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  export UBSAN_OPTIONS="$common"
  export TSAN_OPTIONS="$common:second_deadlock_stack=1"

  ran=0
  (cd "$dir" && ctest --output-on-failure -j"$jobs" -E "$exclude") || ran=$?
  if compgen -G "$reports/report*" >/dev/null; then
    echo "test-sanitizers.sh: $kind sanitizer reports:" >&2
    cat "$reports"/report* >&2
    status=1
  fi
  [ "$ran" -eq 0 ] || status=1
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
done
exit $status
