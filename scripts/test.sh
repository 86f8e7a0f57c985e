#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, in a separate build with
# AddressSanitizer and UndefinedBehaviorSanitizer; with --tsan, the window host's tests
# (the one part with a second thread) under ThreadSanitizer. The builds are the presets
# of CMakePresets.json, in build/dev, build/sanitize and build/tsan.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

preset=dev
case "${1:-}" in
"") ;;
--sanitize) preset=sanitize ;;
--tsan) preset=tsan ;;
*) echo "usage: scripts/test.sh [--sanitize | --tsan]" >&2; exit 2 ;;
esac

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_preset "$preset"
cd "$ROOT"
ctest --preset "$preset" -j "$(nproc)"
