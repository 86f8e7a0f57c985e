#!/usr/bin/env bash
# What the window costs, measured under Xvfb (a display without a GPU, as on CI):
#   - CPU while the game waits at its first key prompt,
#   - CPU while a replay plays (the flight of a won game at 30 steps a second),
#   - peak resident memory (VmHWM) of each,
#   - time from start to the first frame on the screen (median of five).
# CPU is the time the program's threads ran (the first field of each thread's
# /proc/PID/task/TID/schedstat, in nanoseconds: the clock ticks of utime + stime, 10 ms
# each, would be too coarse for a waiting game) over a fixed interval, as a share of one
# core.
#
#   bench/window_cost.sh [BUILD_DIR]      (default: build/dev; needs rovenda and, from the
#                                         tests, tests/window/rovenda_x11_probe)
# Environment: INTERVAL (seconds a figure is measured over, default 20); BIN (the program
# measured, default BUILD_DIR/rovenda: two runs side by side, one of each build, compare
# them under the same load); SDL_AUDIODRIVER
# and SDL_DISKAUDIOFILE (default: SDL's disk driver writing to /dev/null, so that an audio
# thread runs as it would with a sound card); SDL_FRAMEBUFFER_ACCELERATION=1 to measure
# SDL's OpenGL path instead of the window surface.
# Needs: xvfb, and a build with its tests (for the probe).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/dev}" && pwd)
BIN=${BIN:-$BUILD/rovenda}
PROBE=$BUILD/tests/window/rovenda_x11_probe
REPLAY=$ROOT/tests/window/data/won_game_noise_toggled.rec
INTERVAL=${INTERVAL:-20}
SETTLE=2

for f in "$BIN" "$PROBE"; do
    [ -x "$f" ] || { echo "window_cost: $f is missing (build with the tests)" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "window_cost: Xvfb is not installed (apt-get install xvfb)" >&2; exit 2; }

. "$ROOT/bench/xvfb_session.sh"
start_xvfb window_cost
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
export SDL_DISKAUDIOFILE=${SDL_DISKAUDIOFILE:-/dev/null}

cpu_ns() { cat "/proc/$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.0f\n", ns }'; }
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# measure LABEL ARGS...: the game with ARGS, settled, then CPU over INTERVAL seconds.
measure() {
    local label=$1
    shift
    "$BIN" "$@" 2>"$work/stderr" &
    game=$!
    sleep "$SETTLE"
    kill -0 "$game" 2>/dev/null || { echo "window_cost: the game ended early:" >&2; cat "$work/stderr" >&2; exit 1; }
    local before after
    before=$(cpu_ns "$game")
    sleep "$INTERVAL"
    after=$(cpu_ns "$game")
    local peak
    peak=$(peak_kb "$game")
    kill -TERM "$game"  # SDL makes SIGTERM, like SIGINT, a quit event
    wait "$game" || true
    game=
    awk -v l="$label" -v t=$((after - before)) -v s="$INTERVAL" -v kb="$peak" \
        'BEGIN { printf "%-34s %6.3f %% of a core   VmHWM %5.1f MB\n", l, 100 * t / (1e9 * s), kb / 1024 }'
}

echo "rovenda window cost under Xvfb ($DISPLAY), audio: $SDL_AUDIODRIVER, over ${INTERVAL} s each: $BIN"
measure "waiting at the first key prompt" 
measure "playing a replay (30 steps/s)" --replay "$REPLAY"

times=()
for _ in 1 2 3 4 5; do times+=("$("$PROBE" first-frame "$BIN" 2>/dev/null)"); done
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%-34s %6d ms (median of %d: %s)\n", "first frame after start", t[int((NR + 1) / 2)], NR, t[1] "-" t[NR] }'
