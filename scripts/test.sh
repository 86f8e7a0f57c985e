#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, in a separate build with
# AddressSanitizer and UndefinedBehaviorSanitizer; with --tsan, the window host's tests
# (the one part with a second thread) under ThreadSanitizer. The builds are the presets
# of CMakePresets.json, in build/dev, build/sanitize and build/tsan; the tsan preset builds
# only the window's tests and the programs they run (the fuzz preset only its targets).
# The plain run also builds the web folder (build/web/) and runs the web tests: the node
# build against the native one, and the page in headless chromium.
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
web=()
if [ "$preset" = dev ]; then
    ensure_packages "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
    build_web
    ensure_playwright
    web=(-DROVENDA_WEB_DIR="$ROOT/build/web" -DROVENDA_NODE_MODULES="$ROOT/build/node/node_modules")
fi
build_preset "$preset" "${web[@]}"
cd "$ROOT"
skip=()
if [ "$preset" = sanitize ]; then
    # The two videos of whole stretches of play check what the frames and the shape hold,
    # which the plain build checks as well; under the sanitizers they take minutes. The
    # other video tests (every kind, the sound, the failures and their clean-up) stay.
    skip=(-E 'Video\.(TheScreensShownWhileTheSoundPlaysAreInTheVideo|TheEnlargementIsWholeAndFourByThree)$')
fi
# Twice as many tests at a time as there are cores: most of them wait (on the page's or the
# window's pace, on Xvfb, on chromium); those that keep cores busy say how many with their
# PROCESSORS, so the cores are never asked for more than twice what they have.
ctest --preset "$preset" -j "$((2 * $(nproc)))" "${skip[@]}"
