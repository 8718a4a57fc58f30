#!/usr/bin/env bash
# The plugin file built here, loaded on Debian 11 (glibc 2.31, GCC 10's
# libstdc++): a host compiled inside a bullseye root by that root's own gcc
# loads it, one client on that root's python3 reads a whole message, and the
# stop is clean. Runs in a network namespace of its own, so port 49100 of
# the machine is never touched.
#
#   debian11_load.sh PLUGIN_FILE
#
# Exits 77 (skipped) only when there is no root because debootstrap could not
# reach the Debian mirror; scripts/install-test-deps.sh makes the root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
plugin=$1
make_root=$top/scripts/bullseye-root.sh
root=$("$make_root" path)

[ -f "$root/.vantorra-ready" ] || "$make_root" make
if [ ! -f "$root/.vantorra-ready" ]; then
  echo "SKIPPED: no Debian 11 root: $(cat "$root.unreachable" 2>/dev/null || echo 'debootstrap could not reach the mirror')"
  exit 77
fi
[ "$(id -u)" -eq 0 ] || { echo "needs root for chroot and unshare (as CI runs)"; exit 1; }

work=$(mktemp -d "$root/tmp/vantorra-load.XXXXXX")
trap 'rm -rf "$work"' EXIT
inner=/tmp/$(basename "$work")
cp "$plugin" "$work/VantorraBridge.xpl"
cp "$here/old_host.c" "$here/old_client.py" "$top/tests/e2e/harness.py" "$top/hostsdk/xplm.h" "$work/"

echo "root: $(chroot "$root" sh -c '. /etc/os-release; echo "$PRETTY_NAME"'), $(chroot "$root" ldd --version | head -1)," \
  "$(cd "$root" && ls usr/lib/x86_64-linux-gnu/libstdc++.so.6.*), $(chroot "$root" gcc --version | head -1)"
chroot "$root" gcc -std=gnu11 -O2 -Wall -Wextra -Werror -rdynamic -I"$inner" \
  -o "$inner/old_host" "$inner/old_host.c" -ldl

# A mount namespace as well, so that the root's /proc (the host counts its
# threads there) goes away with the test.
timeout 120 unshare -n -m sh -c '
  ip link set lo up && mount -t proc proc "$1/proc" &&
  exec chroot "$1" "$2/old_host" "$2/VantorraBridge.xpl" /usr/bin/python3 "$2/old_client.py"
' sh "$root" "$inner"
echo "loaded, served and stopped cleanly on Debian 11"
