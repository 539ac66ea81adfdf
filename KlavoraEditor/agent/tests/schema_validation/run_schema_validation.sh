#!/usr/bin/env bash
# Installs the pinned validator (npm ci from package-lock.json) into a work folder and checks the
# schemas the given dump program prints.
set -euo pipefail
source_dir=$1
work_dir=$2
dump=$3
mkdir -p "$work_dir"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$source_dir/check_schemas.mjs" "$work_dir/"
cd "$work_dir"
if [ ! -d node_modules/ajv ] || ! cmp -s package-lock.json node_modules/.package-lock.json.copy; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.copy
fi
"$dump" > catalogue.json
exec node check_schemas.mjs catalogue.json
