#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the project's sources, with the
# compile commands of the dev build; any finding fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang-tidy
build_preset dev
cd "$ROOT"
# The sources the dev build compiles (the browser host's need emscripten's headers).
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' build/dev/compile_commands.json | sort -u |
    xargs -P "$(nproc)" -n 4 clang-tidy -p build/dev --quiet 2>&1 |
    { grep -v '^[0-9]* warnings\? generated\.$' || true; }
echo "clang-tidy: no findings"
