#!/usr/bin/env bash
# How fast --video renders a won game, against the 88 seconds it plays for: each kind at
# the default size (640 x 480) and at --scale 1, its time, its CPU (all threads), the size
# of the file, and the most address space the run held (VmPeak: what `ulimit -v` bounds;
# the program's limit to fit is 200000 KiB, 195 MiB).
#
#   bench/video_cost.sh [BUILD_DIR...]   (default: build/dev; several: side by side, in
#                                         interleaved rounds)
# Environment: REPLAY (default tests/data/won_game_again.rec, 2639 frames: 87.97 s);
# CPUS, a list for taskset (e.g. 0,1: the run on two cores); ROUNDS (default 1).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
builds=()
for b in "${@:-$ROOT/build/dev}"; do builds+=("$(cd "$b" && pwd)"); done
REPLAY=${REPLAY:-$ROOT/tests/data/won_game_again.rec}
PLAYS=${PLAYS:-87.97}
ROUNDS=${ROUNDS:-1}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(${pin[@]+"${pin[@]}"} nproc)"
printf '%-5s %-6s %9s %9s %11s %9s %10s  %s\n' kind scale seconds cpu-s "x realtime" MB "VmPeak MB" build
for round in $(seq "$ROUNDS"); do
    for scale in 2 1; do
        for kind in webm gif png; do
            for build in "${builds[@]}"; do
                ${pin[@]+"${pin[@]}"} /usr/bin/time -f '%e %U %S' -o "$OUT/time" "$build/rovenda" \
                    --replay "$REPLAY" --video "$OUT/video.$kind" --scale "$scale" &
                timer=$!
                # The high-water mark of the program's address space, read until it ends.
                peak=0
                while kill -0 "$timer" 2>/dev/null; do
                    pid=$(pgrep -P "$timer" || true)
                    [ -n "$pid" ] && v=$(awk '/^VmPeak/ { print $2 }' "/proc/$pid/status" 2>/dev/null) &&
                        [ -n "$v" ] && peak=$v
                    sleep 0.01
                done
                wait "$timer"
                read -r elapsed user sys <"$OUT/time"
                awk -v k="$kind" -v s="$scale" -v e="$elapsed" -v u="$user" -v y="$sys" -v p="$PLAYS" \
                    -v b="$(stat -c %s "$OUT/video.$kind")" -v v="$peak" -v n="$build" \
                    'BEGIN { printf "%-5s %-6s %9.2f %9.2f %11.1f %9.2f %10.1f  %s\n",
                             k, s, e, u + y, p / e, b / 1048576, v / 1024, n }'
            done
        done
    done
done
