#!/usr/bin/env bash
# How long the window takes for a jump of a replay watched, against a headless replay of
# the same reads: a recording whose player waits at the first serve for READS reads (a
# tick each), then serves. In the window (under Xvfb), paused at the start: Page Down
# runs on unseen to the serve, and Left (ten seconds back) makes the run again from its
# start and runs it unseen to 300 ticks before; each from the key to the title that
# shows where it landed, polled every few milliseconds, and the game's thread's time on
# the CPU over the same span (/proc's schedstat). A step (`.`, one read) measures what
# the key and the poll cost by themselves. Beside them, the headless replay of the
# recording cut at the serve (the same reads) and of its start alone (no wait at the
# serve): the reads' own work is the difference. Then the same of reads in flight: the
# test bot's games (GAMES of them, made by the first build's rovenda_bench_recording, when
# it has one), cut before their last tenth, to whose end End runs on and from which Left
# makes the run again. Medians of ROUNDS, the builds taking turns in each round.
#
#   bench/jump_cost.sh [BUILD_DIR...]     (default: build/dev; each a build with rovenda)
# Environment: READS (default 2500000), GAMES (default 300; 0: no reads in flight),
# ROUNDS (default 5).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$ROOT/build/dev"
READS=${READS:-2500000}
GAMES=${GAMES:-300}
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
# The first serve waits from read 6 on (the title's "ball 1" there).
printf '%s\nend 6\n' "$start" >"$work/start.rec"

# The bot's games, cut before their last tenth (a game's end would end the program).
maker=$1/bench/rovenda_bench_recording
if [ "$GAMES" -gt 0 ] && [ -x "$maker" ]; then
    "$maker" "$GAMES" >"$work/bot.rec"
    cut=$(awk '$1 == "end" { print int($2 * 9 / 10) }' "$work/bot.rec")
    awk -v cut="$cut" '$1 == "key" && $2 >= cut { exit } $1 != "end" { print }
        END { print "end " cut }' "$work/bot.rec" >"$work/flight.rec"
fi

now_ms() { date +%s%3N; }
# The game's thread's time on the CPU so far, in nanoseconds.
cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
# paused_read ID: the read the paused window's title shows, or nothing.
paused_read() { xdotool getwindowname "$1" 2>/dev/null | sed -n 's/.* - paused, .*read \([0-9]*\) of .*/\1/p'; }
# moved FROM_MS FROM_CPU ID READ NAME: waits until the paused window shows another read
# than READ; appends the milliseconds since FROM_MS to NAME.wall and the game's CPU
# milliseconds since FROM_CPU to NAME.cpu, and sets `read` to where it landed.
moved() {
    local from=$1 cpu=$2 id=$3 old=$4
    for _ in $(seq 20000); do
        read=$(paused_read "$id")
        if [ -n "$read" ] && [ "$read" != "$old" ]; then
            echo $((($(now_ms) - from) * 10)) >>"$5.wall"
            echo $((($(cpu_ns "$game") - cpu) / 100000)) >>"$5.cpu"
            return
        fi
    done
    echo "jump_cost: the window stayed at read $old" >&2
    exit 1
}
# press ID KEY NAME: the key, and the time until the title moves.
press() {
    local from cpu
    from=$(now_ms)
    cpu=$(cpu_ns "$game")
    xdotool key --window "$1" "$2"
    moved "$from" "$cpu" "$1" "$read" "$3"
}
# watch REC: the window replays REC, paused at its start (`game` and `id` set); unwatch
# closes it.
watch() {
    "$bin" --mute --replay "$1" 2>"$work/stderr" &
    game=$!
    id=$(xdotool search --sync --pid "$game" --name '^Rovenda' | head -1)
    xdotool key --window "$id" Pause
    read=
    moved "$(now_ms)" "$(cpu_ns "$game")" "$id" "" "$work/pause"
}
unwatch() {
    kill -TERM "$game"
    wait "$game" || true
    game=
}
# headless REC NAME: a headless replay's wall and CPU (user and system) time, in tenths of
# a millisecond (the CPU's from the kernel's account of the child, to the microsecond).
headless() {
    python3 -c '
import resource, subprocess, sys, time
def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
before = cpu()
t = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.perf_counter() - t
print(round(wall * 1e4), round((cpu() - before) * 1e4))' "$bin" --headless --replay "$1" >"$work/times"
    cut -d' ' -f1 "$work/times" >>"$2.wall"
    cut -d' ' -f2 "$work/times" >>"$2.cpu"
}
# Medians, of tenths of a millisecond.
median10() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f ms (%.1f-%.1f)", v[int((NR + 1) / 2)] / 10, v[1] / 10, v[NR] / 10 }'; }
mid10() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "$(date -u '+%F %H:%M UTC'), load: $(cut -d' ' -f1-3 /proc/loadavg); $READS reads at the serve wait, $ROUNDS rounds"
n=0
for build in "$@"; do
    n=$((n + 1))
    for what in forward back step headless start flightEnd flightBack flightHeadless; do : >"$work/$n.$what.wall" && : >"$work/$n.$what.cpu"; done
done
for _ in $(seq "$ROUNDS"); do
    n=0
    for build in "$@"; do
        n=$((n + 1))
        bin=$build/rovenda
        watch "$work/serve.rec"
        press "$id" period "$work/$n.step"
        press "$id" Next "$work/$n.forward"
        press "$id" Left "$work/$n.back"
        unwatch
        headless "$work/cut.rec" "$work/$n.headless"
        headless "$work/start.rec" "$work/$n.start"
        [ -s "$work/flight.rec" ] || continue
        watch "$work/flight.rec"
        press "$id" End "$work/$n.flightEnd"
        press "$id" Left "$work/$n.flightBack"
        unwatch
        headless "$work/flight.rec" "$work/$n.flightHeadless"
    done
done
# row LABEL NAME: the medians of a measure, wall and the CPU.
row() { printf '  %-40s %s; %s\n' "$1" "$(median10 <"$f.$2.wall")" "$(median10 <"$f.$2.cpu")"; }
# ratio HEADLESS JUMP LABEL: the reads' headless CPU (less the start's) and the jumps' against it.
ratio() {
    local reads=$(($(mid10 <"$f.$1.cpu") - $(mid10 <"$f.start.cpu")))
    awk -v r="$reads" -v f="$(mid10 <"$f.$2.cpu")" -v b="$(mid10 <"$f.$3.cpu")" -v name="$4" 'BEGIN {
        printf "  the reads headless: %.1f ms of CPU; %s %.2fx that, Left %.2fx\n", r / 10, name, f / r, b / r }'
}
n=0
for build in "$@"; do
    n=$((n + 1))
    f=$work/$n
    echo "$build/rovenda (wall; the game's CPU)"
    row "Page Down to the serve (run on unseen)" forward
    row "Left, ten seconds back (run again)" back
    row "a step, the key and the poll alone" step
    row "headless replay of the same reads" headless
    row "headless replay of the start alone" start
    ratio headless forward back "Page Down"
    [ -s "$f.flightEnd.cpu" ] || continue
    echo "  reads in flight: $GAMES games of the bot, $cut reads"
    row "End, on to the end (run on unseen)" flightEnd
    row "Left, ten seconds back (run again)" flightBack
    row "headless replay of the same reads" flightHeadless
    ratio flightHeadless flightEnd flightBack End
done
