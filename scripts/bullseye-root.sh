#!/usr/bin/env bash
# A Debian 11 (bullseye) root for the old-system load test: glibc 2.31 and
# GCC 10's libstdc++, as on the many Linux installs older than the build
# machine. Made once with debootstrap from the Debian mirror apt already uses
# and kept in a cache folder outside any build tree, so a second run and a
# fresh clone cost nothing.
#
#   scripts/bullseye-root.sh path   prints the root's folder
#   scripts/bullseye-root.sh make   makes it unless it is there (needs the network)
#
# The folder holds .vantorra-ready once complete; PATH.unreachable beside it
# says why the last `make` could not reach the mirror.
#
# VANTORRA_CACHE_DIR picks the cache folder (default ~/.cache/vantorra).
# When debootstrap cannot reach the mirror, `make` says so, leaves a note
# beside the root for the test to report, and exits 0: the test then skips.
set -euo pipefail

cache=${VANTORRA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vantorra}
root=$cache/bullseye-root
# The compiler builds the test's host inside the root; python3 runs its client.
include=python3,gcc,libc6-dev
ready=$root/.vantorra-ready          # holds $include once the root is complete
unreachable=$root.unreachable   # why the last make could not reach the mirror

# The first Debian archive among apt's sources (one-line and deb822 files),
# not the security archive: bullseye is served from the same place.
debian_mirror() {
  python3 - /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources <<'EOF'
import re, sys
for name in sys.argv[1:]:
    try:
        text = open(name).read()
    except OSError:
        continue
    if name.endswith(".sources"):
        entries = []
        for stanza in re.split(r"\n\s*\n", text):
            f = {}
            for line in stanza.splitlines():
                m = re.match(r"^([A-Za-z-]+):\s*(.*)$", line)
                if m:
                    f[m.group(1).lower()] = m.group(2).split()
            if "deb" in f.get("types", []) and f.get("enabled", ["yes"])[0] != "no":
                entries += [(u, f.get("suites", [])) for u in f.get("uris", [])]
    else:
        entries = []
        for line in text.splitlines():
            words = re.sub(r"\[[^]]*\]", "", line.split("#")[0]).split()
            if len(words) >= 3 and words[0] == "deb":
                entries.append((words[1], [words[2]]))
    for uri, suites in entries:
        if "security" in uri or not uri.startswith(("http://", "https://")):
            continue
        if any("-" not in s for s in suites):
            print(uri.rstrip("/"))
            sys.exit(0)
sys.exit(1)
EOF
}

case ${1:-} in
  path)
    echo "$root"
    ;;
  make)
    if [ -f "$ready" ] && [ "$(cat "$ready")" = "$include" ]; then
      echo "bullseye root: cached in $root"
      exit 0
    fi
    command -v debootstrap >/dev/null || { echo "bullseye root: debootstrap is missing (Debian: debootstrap)" >&2; exit 1; }
    mirror=$(debian_mirror) || { echo "bullseye root: no Debian archive among apt's sources" >&2; exit 1; }
    mkdir -p "$cache"
    # Made beside the cache and moved in whole, so an interrupted run leaves
    # no half root behind for the test to trust.
    work=$cache/bullseye-root.partial
    rm -rf "$work" "$root"
    log=$cache/bullseye-debootstrap.log
    echo "bullseye root: debootstrap from $mirror into $root (about a minute)"
    if ! debootstrap --variant=minbase --include="$include" bullseye "$work" "$mirror" >"$log" 2>&1; then
      rm -rf "$work"
      if grep -qiE "failed getting release file|couldn't download|could not resolve|temporary failure|network is unreachable|connection refused|unable to connect" "$log"; then
        printf 'debootstrap could not reach %s: %s\n' "$mirror" "$(grep -iE 'release file|download|resolve|unreachable|refused|connect' "$log" | tail -1)" >"$unreachable"
        echo "bullseye root: $(cat "$unreachable"); the Debian 11 load test will skip"
        exit 0
      fi
      echo "bullseye root: debootstrap failed; the end of $log:" >&2
      tail -20 "$log" >&2
      exit 1
    fi
    echo "$include" >"$work/.vantorra-ready"
    mv "$work" "$root"
    rm -f "$unreachable"
    echo "bullseye root: made in $root"
    ;;
  *)
    echo "usage: $0 path|make" >&2
    exit 2
    ;;
esac
