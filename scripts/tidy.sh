#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the project's sources, with the
# compile commands of the dev build; any finding fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" clang-tidy
build_preset dev
cd "$ROOT"
git ls-files '*.cpp' | xargs -P "$(nproc)" -n 4 clang-tidy -p build/dev --quiet
echo "clang-tidy: no findings"
