#!/bin/sh
# Runs a test in a network namespace of its own, with only its loopback up,
# so that the tests that serve port 49100 can run side by side instead of
# one after another, and a process one of them leaves behind cannot hold the
# port against the next. tests/CMakeLists.txt uses it only where it was seen
# to work at configure time (root, unshare and ip); elsewhere those tests
# take the port's lock instead.
exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
