#!/usr/bin/env bash
# Installs the pinned MCP SDK (npm ci from package-lock.json) into a work folder and runs the
# client test against the given KlavoraEditor.
set -euo pipefail
source_dir=$1
work_dir=$2
editor=$3
mkdir -p "$work_dir"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$source_dir/sdk_client_test.mjs" "$work_dir/"
cd "$work_dir"
if [ ! -d node_modules/@modelcontextprotocol/sdk ] || ! cmp -s package-lock.json node_modules/.package-lock.json.copy; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.copy
fi
exec node sdk_client_test.mjs "$editor"
