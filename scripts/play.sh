#!/usr/bin/env bash
# Builds the game (release) and starts it in a window. Options are passed on:
#   scripts/play.sh --scale 4 --aspect square
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
build_preset release

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
    # No desktop to open the window on: show what the game looks like by replaying the
    # demo game headless, and say how to play it for real.
    echo "No display here, so no window: replaying the demo game headless instead." >&2
    echo "On a desktop this command opens the game's window." >&2
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    "$ROOT/build/release/rovenda" --headless --replay "$ROOT/docs/demo.rec" \
        --screen-text "$out/screen.txt" --screenshot "$ROOT/build/release/demo.png"
    cat "$out/screen.txt"
    echo "Final screen written to build/release/demo.png" >&2
    exit 0
fi
exec "$ROOT/build/release/rovenda" "$@"
