#!/usr/bin/env bash
# Regenerates the digests of the golden table (tests/data/golden_screens.txt) and writes a
# screenshot of every point into build/golden/ to look at. Run it on purpose only: after a
# change of what the player sees, look at each picture and check it against the rules of
# the game before committing the new table.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_preset dev
pictures="$ROOT/build/golden"
rm -rf "$pictures"
mkdir -p "$pictures"
"$ROOT/build/dev/tests/rovenda_golden" "$ROOT/tests/data/golden_screens.txt" "$ROOT/tests/data" \
    --pictures "$pictures"
echo "Pictures of every point: $pictures"
echo "Look at each before you commit the table: git diff tests/data/golden_screens.txt"
