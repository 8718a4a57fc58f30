#!/usr/bin/env bash
# The test command on a busy 2-core machine, as a shared CI machine may be:
# every test and two busy processes pinned to the same two cores. Runs the
# whole Linux ctest of each build once, then the server, flood, soak and
# end-to-end groups LOAD_REPEAT times (ctest --repeat until-fail), so that a
# test that leans on the scheduler (a ticker faster than the product runs, a
# count taken before the state it means, a time limit) shows itself.
#
#   scripts/load-check.sh [build dir]...        (default: build)
#
# A sanitizer build (build-asan, build-tsan, made by test-sanitizers.sh) runs
# with the sanitizer options and report folder test-sanitizers.sh uses, and
# without the groups it leaves out. Not part of test-all.sh: on 2 cores it
# takes an hour or more per build.
#
# LOAD_CPUS      the two cores (default 0,1)
# LOAD_REPEAT    repetitions of the repeated groups (default 20)
# LOAD_GROUPS    ctest -R pattern of the repeated groups
# LOAD_WHOLE=0   skip the whole-suite run, only the repeated groups
# LOAD_DEADLINE  seconds the whole check may take before it is ended (default 7200)
#
# The busy processes are always ended, whatever ends the check.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(build)
cpus=${LOAD_CPUS:-0,1}
repeat=${LOAD_REPEAT:-20}
groups=${LOAD_GROUPS:-'^(Server|ServerStart|FixedPort|Registry|Flood|Misbehaving|Soak)\.|^e2e\.'}
deadline=${LOAD_DEADLINE:-7200}
started=$SECONDS

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_busy EXIT
trap 'exit 130' INT TERM
for cpu in ${cpus//,/ }; do
  taskset -c "$cpu" sh -c 'while :; do :; done' &
  busy+=($!)
done

left() { echo $((deadline - (SECONDS - started))); }
step() { printf '\n==== %s (%d s so far)\n' "$*" $((SECONDS - started)); }
run_ctest() {  # dir, ctest arguments...
  local dir=$1
  shift
  local t
  t=$(left)
  if [ "$t" -le 0 ]; then
    echo "load-check.sh: out of time (LOAD_DEADLINE=$deadline s)" >&2
    return 124
  fi
  (cd "$dir" && timeout --kill-after=30 "$t" taskset -c "$cpus" ctest --output-on-failure -j2 "$@")
}

status=0
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || { echo "load-check.sh: no build in $dir" >&2; exit 2; }
  exclude='^windows\.'
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
  if grep -q '^VANTORRA_SANITIZE:[A-Z]*=..*' "$dir/CMakeCache.txt" 2>/dev/null; then
    # As test-sanitizers.sh runs them: any report of any process fails.
    exclude=${SANITIZER_CTEST_EXCLUDE:-'^(windows|clientkit|docs|monitor)\.|^e2e\.touchdown_rates$'}
    export VANTORRA_SOAK_SECONDS=${VANTORRA_SOAK_SECONDS:-20}
    reports="$PWD/$dir/sanitizer-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    common="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/report"
    export ASAN_OPTIONS="$common:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export UBSAN_OPTIONS="$common"
    export TSAN_OPTIONS="$common:second_deadlock_stack=1"
  fi
  if [ "${LOAD_WHOLE:-1}" != 0 ]; then
    step "$dir: every test, on cores $cpus beside 2 busy processes"
    run_ctest "$dir" -E "$exclude" || status=1
  fi
  step "$dir: the server, flood, soak and end-to-end tests, $repeat times each"
  # The landing's rate table flies two dozen approaches at real time (four
  # minutes): the whole-suite run has it under the load once.
  run_ctest "$dir" -R "$groups" -E "$exclude|^e2e\.touchdown_rates\$" --repeat until-fail:"$repeat" || status=1
  if compgen -G "$dir/sanitizer-reports/report*" >/dev/null; then
    echo "load-check.sh: sanitizer reports in $dir:" >&2
    cat "$dir"/sanitizer-reports/report* >&2
    status=1
  fi
done
step "Done: $([ $status -eq 0 ] && echo 'every run passed' || echo 'FAILED')"
exit $status
