#!/bin/sh
# wine_prefix.sh create|end PREFIX: makes a fresh Wine prefix for one test run
# (about 10 s), or ends its wineserver, and with it any Wine process left in
# it, and removes it.
set -eu
action=$1
export WINEPREFIX=$2
wineserver=/usr/lib/wine/wineserver
case $action in
  create)
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    # wineboot returns before the prefix's services have settled.
    "$wineserver" -w
    ;;
  end)
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
esac
