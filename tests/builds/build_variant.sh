#!/usr/bin/env bash
# build_variant.sh SOURCE DIR [cmake options...]: configures DIR with the options and
# builds the program alone (no tests, no window), again only what changed.
set -euo pipefail
src=$1 dir=$2
shift 2
mkdir -p "$(dirname "$dir")"
cmake -S "$src" -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --target rovenda -j "${ROVENDA_VARIANT_JOBS:-2}"
