#!/usr/bin/env bash
# The ceiling check fails on a module above the ceiling and names every cause.
#   ceiling_refuses.sh CHECK_SCRIPT FIXTURE_MODULE
set -uo pipefail
out=$("$1" "$2")
status=$?
echo "$out"
[ $status -ne 0 ] || { echo "the check passed a module above the ceiling"; exit 1; }
for cause in '_ZSt8to_charsPcS_dSt12chars_formati@GLIBCXX_3.4.29' 'arc4random@GLIBC_2.36' 'libutil.so.1'; do
  grep -qF "$cause" <<<"$out" || { echo "the check did not name $cause"; exit 1; }
done
echo "refused, every cause named"
