#!/bin/sh
# ctest's entry: playwright-core is installed on first use (the browser is the
# system's chromium, so nothing else is downloaded), then node's test runner.
# Arguments: the simhost program, the plugin file, the monitor page to open.
set -e
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  npm install --no-audit --no-fund --no-package-lock --loglevel=error
fi
SIMHOST="$1" PLUGIN="$2" MONITOR_PAGE="$3" exec node --test monitor.test.mjs
