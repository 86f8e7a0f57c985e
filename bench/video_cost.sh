#!/usr/bin/env bash
# How fast --video renders a won game, against the 88 seconds it plays for: each kind at
# the default size (640 x 480) and at --scale 1, its time, its CPU (all threads) and the
# size of the file.
#
#   bench/video_cost.sh [BUILD_DIR]      (default: build/dev)
# Environment: REPLAY (default tests/data/won_game_again.rec, 2639 frames: 87.97 s).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/dev}" && pwd)
REPLAY=${REPLAY:-$ROOT/tests/data/won_game_again.rec}
PLAYS=${PLAYS:-87.97}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %-6s %9s %9s %11s %9s\n' kind scale seconds cpu-s "x realtime" MB
TIMEFORMAT='%R %U %S'
for scale in 2 1; do
    for kind in webm gif png; do
        { time "$BUILD/rovenda" --replay "$REPLAY" --video "$OUT/video.$kind" --scale "$scale"; } 2>"$OUT/time"
        read -r elapsed user sys <"$OUT/time"
        awk -v k="$kind" -v s="$scale" -v e="$elapsed" -v u="$user" -v y="$sys" -v p="$PLAYS" \
            -v b="$(stat -c %s "$OUT/video.$kind")" \
            'BEGIN { printf "%-5s %-6s %9.2f %9.2f %11.1f %9.2f\n", k, s, e, u + y, p / e, b / 1048576 }'
    done
done
