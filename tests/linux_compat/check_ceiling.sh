#!/usr/bin/env bash
# The Linux plugin file asks for nothing newer than the oldest systems it is
# meant for: glibc 2.17 and GCC 6's libstdc++ (the C++ runtime's and support
# library's versions of that release), and links no library beyond the C and
# C++ runtimes. A symbol of a newer version makes the loader refuse the whole
# file on those systems, so each one is named with the version it needs.
#
#   check_ceiling.sh PLUGIN_FILE
set -euo pipefail
file=$1
# namespace of a version -> the newest allowed
declare -A ceiling=([GLIBC]=2.17 [GLIBCXX]=3.4.22 [CXXABI]=1.3.9 [GCC]=4.8.0)
allowed_libraries="libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libpthread.so.0 libdl.so.2"

# True when version a is newer than version b (dotted numbers).
newer() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -1)" = "$1" ]; }

status=0
while read -r library; do
  case " $allowed_libraries " in
    *" $library "*) ;;
    *) echo "needs a library beyond the runtimes: $library"; status=1 ;;
  esac
done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

# A module that starts a std::thread must name libpthread itself: on glibc
# before 2.34 libstdc++ reaches pthread_create through a weak reference that
# stays null in a process that has not loaded libpthread, and the thread's
# start jumps to address 0. A build on glibc 2.34 or later drops the name
# unless it is asked for.
if objdump -T "$file" | grep -q '_ZNSt6thread15_M_start_thread' &&
   ! readelf -d "$file" | grep -q 'NEEDED.*\[libpthread\.so\.0\]'; then
  echo "starts std::thread but does not need libpthread.so.0: crashes in a host without it on glibc < 2.34"
  status=1
fi

declare -A newest=()
# Every undefined dynamic symbol with the version it is bound to.
while read -r version symbol; do
  space=${version%%_*}
  number=${version#*_}
  if [ -z "${ceiling[$space]:-}" ] || ! [[ $number =~ ^[0-9.]+$ ]]; then
    echo "needs a version of unknown kind: $symbol@$version ($(c++filt "$symbol"))"
    status=1
    continue
  fi
  if newer "$number" "${ceiling[$space]}"; then
    echo "above ${space}_${ceiling[$space]}: $symbol@$version ($(c++filt "$symbol"))"
    status=1
  fi
  if [ -z "${newest[$space]:-}" ] || newer "$number" "${newest[$space]}"; then newest[$space]=$number; fi
# objdump puts the version in the next-to-last column, with or without
# parentheses; an unversioned symbol (the host's XPLM calls) shows "Base" or
# nothing there.
done < <(objdump -T "$file" | awk '/\*UND\*/ { v = $(NF-1); gsub(/[()]/, "", v); if (v != "Base" && v !~ /^[0-9a-f]+$/) print v, $NF }')

summary=""
for space in GLIBC GLIBCXX CXXABI GCC; do
  [ -n "${newest[$space]:-}" ] && summary+=" ${space}_${newest[$space]}"
done
echo "newest versions needed:${summary:- none}"
echo "libraries needed: $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
[ $status -eq 0 ] && echo "within the ceiling"
exit $status
