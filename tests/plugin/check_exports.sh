#!/usr/bin/env bash
# The Linux plugin file exports the five entry points and nothing else, and
# leaves the host's XPLM calls undefined for the simulator to resolve.
set -euo pipefail
file=$1
exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort)
expected=$(printf '%s\n' XPluginDisable XPluginEnable XPluginReceiveMessage XPluginStart XPluginStop)
if [ "$exports" != "$expected" ]; then
  echo "exports differ:"; diff <(echo "$expected") <(echo "$exports") || true; exit 1
fi
undefined=$(nm -D --undefined-only "$file" | awk '{print $2}' | grep '^XPLM' | sort | tr '\n' ' ')
want="XPLMDebugString XPLMEnableFeature XPLMFindDataRef XPLMGetDataRefTypes XPLMGetDatab XPLMGetDatad XPLMGetDataf XPLMGetDatai XPLMGetDatavf XPLMGetDatavi XPLMGetSystemPath XPLMRegisterFlightLoopCallback XPLMUnregisterFlightLoopCallback "
if [ "$undefined" != "$want" ]; then
  echo "host calls differ: $undefined"; exit 1
fi
# No link-time dependency on a host library: the simulator provides the calls.
if readelf -d "$file" | grep NEEDED | grep -qi xplm; then
  echo "links a host library"; exit 1
fi
echo "exports and host calls as expected"
