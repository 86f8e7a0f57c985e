#!/usr/bin/env bash
# How long a key takes to reach the screen in the window, under Xvfb: the probe sends a
# paddle key to the window and polls the window's pixels (XGetImage) until the paddle is
# seen moved, at the serve wait and while the ball flies, at presses spread over every
# phase of the 30-a-second tick.
#
#   bench/key_latency.sh [BUILD_DIR]      (default: build/dev; needs rovenda and, from the
#                                         tests, tests/window/rovenda_x11_probe)
# Environment: SAMPLES (presses at each place, default 200); BIN (the program measured,
# default BUILD_DIR/rovenda).
# Needs: xvfb, xdotool.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/dev}" && pwd)
BIN=${BIN:-$BUILD/rovenda}
PROBE=$BUILD/tests/window/rovenda_x11_probe
SAMPLES=${SAMPLES:-200}

for f in "$BIN" "$PROBE"; do
    [ -x "$f" ] || { echo "key_latency: $f is missing (build with the tests)" >&2; exit 2; }
done
for t in Xvfb xdotool; do
    command -v $t >/dev/null || { echo "key_latency: $t is not installed" >&2; exit 2; }
done

. "$ROOT/bench/xvfb_session.sh"
start_xvfb key_latency
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
export SDL_DISKAUDIOFILE=${SDL_DISKAUDIOFILE:-/dev/null}

# 640 x 400: two window pixels to a screen pixel each way, as the probe reads them.
"$BIN" --aspect square --scale 2 --integer-scale 2>"$work/stderr" &
game=$!
id=$(timeout 10 xdotool search --sync --name '^Rovenda' | head -1 || true)
[ -n "$id" ] || { echo "key_latency: no window:" >&2; cat "$work/stderr" >&2; exit 1; }
xdotool windowfocus --sync "$id"
sleep 0.5
# Keys d (right), a (left), s (serve), n (noise); skill 1.
new_game() {
    xdotool type --delay 60 dasn1
    xdotool key Return
    sleep 1
}
new_game

summary() {
    sort -n "$2" | awk -v l="$1" '{ t[NR] = $1; s += $1 }
        END { printf "%-22s mean %6.1f ms   median %6.1f ms   worst %6.1f ms   (%d presses)\n",
              l, s / NR, t[int((NR + 1) / 2)], t[NR], NR }'
}

# measure PLACE: SAMPLES presses at PLACE, in as many games as that takes (a game whose
# last ball is lost ends, and the next one is asked for).
measure() {
    : >"$work/$1"
    local status
    for _ in $(seq 20); do
        local left=$((SAMPLES - $(wc -l <"$work/$1")))
        [ "$left" -gt 0 ] || return 0
        status=0
        "$PROBE" key-latency "$id" "$1" "$left" d a s >>"$work/$1" 2>>"$work/probe" || status=$?
        [ "$status" -eq 3 ] || { [ "$status" -eq 0 ] && continue; cat "$work/probe" >&2; exit 1; }
        sleep 0.5
        xdotool type y
        sleep 1.5
        new_game
    done
    echo "key_latency: too few presses measured at $1" >&2
    exit 1
}
measure serve
measure flight
kill -0 "$game" 2>/dev/null || { echo "key_latency: the game ended early:" >&2; cat "$work/stderr" >&2; exit 1; }
echo "rovenda key to screen under Xvfb ($DISPLAY): $BIN"
summary "at the serve wait" "$work/serve"
summary "in flight" "$work/flight"
