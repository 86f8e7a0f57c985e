#!/usr/bin/env bash
# How long the window takes for a jump of a replay watched, against a headless replay of
# the same reads: a recording whose player waits at the first serve for READS reads (a
# tick each), then serves. In the window (under Xvfb), paused at the start: Page Down
# runs on unseen to the serve, and Left (ten seconds back) makes the run again from its
# start and runs it unseen to 300 ticks before; each from the key to the title that
# shows where it landed, polled every few milliseconds, the median of ROUNDS. Beside
# them, the headless replay of the recording cut at the serve (the same reads).
#
#   bench/jump_cost.sh [BUILD_DIR...]     (default: build/dev; each a build with rovenda)
# Environment: READS (default 2500000), ROUNDS (default 5).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$ROOT/build/dev"
READS=${READS:-2500000}
ROUNDS=${ROUNDS:-5}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "jump_cost: $tool is not installed" >&2; exit 2; }
done

. "$ROOT/bench/xvfb_session.sh"
start_xvfb jump_cost
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

start="rovenda-recording 1
time 12:00:07
key 0 64
key 0 61
key 0 73
key 0 6e
key 0 35
key 0 0d"
printf '%s\nkey %d 73\nend %d\n' "$start" "$READS" $((READS + 600)) >"$work/serve.rec"
printf '%s\nend %d\n' "$start" "$READS" >"$work/cut.rec"

now_ms() { date +%s%3N; }
# paused_read ID: the read the paused window's title shows, or nothing.
paused_read() { xdotool getwindowname "$1" 2>/dev/null | sed -n 's/.*paused, read \([0-9]*\) .*/\1/p'; }
# moved FROM_MS ID READ: waits until the paused window shows another read than READ; prints
# the milliseconds since FROM_MS and sets `read` to where it landed.
moved() {
    local from=$1 id=$2 old=$3
    for _ in $(seq 20000); do
        read=$(paused_read "$id")
        if [ -n "$read" ] && [ "$read" != "$old" ]; then
            echo $(($(now_ms) - from)) >>"$4"
            return
        fi
    done
    echo "jump_cost: the window stayed at read $old" >&2
    exit 1
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%d ms (%d-%d)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $READS reads at the serve wait, $ROUNDS rounds"
for build in "$@"; do
    bin=$build/rovenda
    : >"$work/forward"
    : >"$work/back"
    : >"$work/headless"
    for _ in $(seq "$ROUNDS"); do
        "$bin" --mute --replay "$work/serve.rec" 2>"$work/stderr" &
        game=$!
        id=$(xdotool search --sync --name '^Rovenda' | head -1)
        xdotool key --window "$id" Pause
        moved "$(now_ms)" "$id" "" /dev/null
        from=$(now_ms)
        xdotool key --window "$id" Next
        moved "$from" "$id" "$read" "$work/forward"
        from=$(now_ms)
        xdotool key --window "$id" Left
        moved "$from" "$id" "$read" "$work/back"
        kill -TERM "$game"
        wait "$game" || true
        game=
        from=$(date +%s%N)
        "$bin" --headless --replay "$work/cut.rec"
        echo $((($(date +%s%N) - from) / 1000000)) >>"$work/headless"
    done
    echo "$bin"
    echo "  Page Down to the serve (run on unseen)   $(median <"$work/forward")"
    echo "  Left, ten seconds back (run again)       $(median <"$work/back")"
    echo "  headless replay of the same reads        $(median <"$work/headless")"
done
