#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given number of
# seconds, from the seed corpora in fuzz/corpus/. Exits non-zero on the first
# crash, leak, sanitizer report or failed check; the input that caused it is
# kept in build-fuzz/artifacts/.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
#
# Targets: handshake (the request reader), frames (the client-frame reader
# fed in chunks), json_quote, format_fixed, profile_file (the aircraft
# profiles' parser and matcher), apt_row (the airport files' row parser). What each run finds new stays in
# build-fuzz/corpus/<target>/ and seeds the next run. BUILD_DIR picks the
# folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(handshake frames json_quote format_fixed profile_file apt_row)
out=${BUILD_DIR:-build-fuzz}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz.sh: $cxx not found (Debian: clang libclang-rt-14-dev)" >&2; exit 2; }

# Each target gets only the plugin sources it needs, compiled in directly.
declare -A sources=(
  [handshake]="plugin/src/server/handshake.cpp plugin/src/server/sha1_base64.cpp"
  [frames]="plugin/src/server/connection.cpp plugin/src/server/frames.cpp plugin/src/server/handshake.cpp plugin/src/server/stream_variant.cpp plugin/src/server/sha1_base64.cpp plugin/src/server/registry.cpp plugin/src/server/net_posix.cpp"
  [json_quote]="plugin/src/telemetry/format.cpp"
  [format_fixed]="plugin/src/telemetry/format.cpp"
  [profile_file]="plugin/src/profiles/profile_file.cpp"
  [apt_row]="plugin/src/airports/apt_row.cpp"
)
# The handshake reader must see requests past its 16 KiB bound.
# The profile parser's inputs beginning 0xFF are repeated past its 256 KiB bound.
declare -A maxlen=([handshake]=20000 [frames]=4096 [json_quote]=2048 [format_fixed]=16 [profile_file]=8192 [apt_row]=2048)

# The project's version, as plugin/CMakeLists.txt hands it to the plugin's sources.
version=$(sed -n 's/^project(VantorraBridge VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "fuzz.sh: no project VERSION in CMakeLists.txt" >&2; exit 2; }
flags=(-std=c++17 "-DVANTORRA_VERSION=\"$version\"" -g -O1 -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -Iplugin/src -Ihostsdk -Ifuzz)
mkdir -p "$out/artifacts"
for t in "${targets[@]}"; do
  [ -n "${sources[$t]:-}" ] || { echo "fuzz.sh: unknown target $t" >&2; exit 2; }
  echo "== building $t" >&2
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" "fuzz/${t}_fuzz.cpp" ${sources[$t]} -lpthread -o "$out/fuzz_$t"
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
status=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  echo "== fuzzing $t for ${seconds}s" >&2
  if ! "$out/fuzz_$t" "$out/corpus/$t" "fuzz/corpus/$t" \
        -max_total_time="$seconds" -max_len="${maxlen[$t]}" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" 2>"$out/$t.log"; then
    echo "fuzz.sh: $t FAILED; see $out/$t.log and $out/artifacts/" >&2
    tail -40 "$out/$t.log" >&2
    status=1
    break
  fi
  grep -E "^stat::number_of_executed_units|^stat::new_units_added|cov:" "$out/$t.log" | tail -3 >&2
done
exit $status
