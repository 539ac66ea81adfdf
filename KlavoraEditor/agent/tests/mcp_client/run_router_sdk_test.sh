#!/usr/bin/env bash
# Installs the MCP SDK pinned by the control server's client test (npm ci from its lock file) into
# a work folder and runs the router test (or the test file given fifth) against the given KlavoraEditor.
set -euo pipefail
sdk_dir=$1
source_dir=$2
work_dir=$3
editor=$4
test_file=${5:-router_sdk_test.mjs}
mkdir -p "$work_dir"
cp "$sdk_dir/package.json" "$sdk_dir/package-lock.json" "$source_dir/$test_file" "$(dirname "$0")/editor_harness.mjs" "$work_dir/"
cd "$work_dir"
if [ ! -d node_modules/@modelcontextprotocol/sdk ] || ! cmp -s package-lock.json node_modules/.package-lock.json.copy; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.copy
fi
exec node "$test_file" "$editor"
