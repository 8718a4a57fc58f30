#!/bin/sh
# wine_prefix.sh create|end PREFIX: makes a fresh Wine prefix for one test run
# (about 10 s), or ends it and removes it.
#
# create leaves the prefix's wineserver running for the whole run (-p), and
# with it Wine's own services, all started here with no standard streams. A
# test's first Wine program would otherwise start them itself, they would
# inherit its output pipe, and the test runner would wait for that pipe to
# close for as long as they run. end stops the wineserver, and with it every
# Wine process left in the prefix.
set -eu
action=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
wineserver=/usr/lib/wine/wineserver
case $action in
  create)
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p </dev/null >/dev/null 2>&1
    /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
    ;;
  end)
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
esac
