#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, in a separate build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

dir="$ROOT/build/test"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVENDA_WERROR=ON -DROVENDA_BENCHMARKS=ON)
if [ "${1:-}" = "--sanitize" ]; then
    dir="$ROOT/build/sanitize"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DROVENDA_WERROR=ON -DROVENDA_SANITIZE=ON)
fi

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build "$dir" "${flags[@]}"
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
