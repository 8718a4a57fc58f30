#!/bin/sh
# ctest's entry for the kit's npm tools: Ajv and TypeScript are installed on
# first use (pinned in package.json), then the one that was asked for runs.
# Arguments: "ajv" and the recording to validate, or "types".
set -e
cd "$(dirname "$0")"
if [ ! -d node_modules/ajv ] || [ ! -d node_modules/typescript ]; then
  npm install --no-audit --no-fund --no-package-lock --loglevel=error
fi
case "$1" in
  ajv) RECORDING="$2" exec node --test ajv.test.mjs ;;
  types) exec node_modules/.bin/tsc -p tsconfig.json --strict --noEmit ;;
  *) echo "usage: $0 ajv RECORDING | types" >&2; exit 2 ;;
esac
