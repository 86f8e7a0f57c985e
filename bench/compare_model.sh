#!/usr/bin/env bash
# The program's headless replay beside the plain C model of the game, on one recording of
# the test bot: whole runs (reading the recording included), with and without a trace,
# their peak memory, and a check that the two traces are the same byte for byte.
#
#   bench/compare_model.sh [BUILD_DIR]    (default: build/dev; a build with
#                                         -DROVENDA_BENCHMARKS=ON, as scripts/test.sh makes)
# Environment: RECORDING (a recording to use; default one the bot plays, GAMES games of
# it, default 900: about 21 MB and 2.2 million flight steps).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/dev}" && pwd)
for f in rovenda bench/rovenda_c_model_run bench/rovenda_bench_recording; do
    [ -x "$BUILD/$f" ] || { echo "compare_model: $BUILD/$f is missing" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "compare_model: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recording=${RECORDING:-}
if [ -z "$recording" ]; then
    recording=$work/bot.rec
    "$BUILD/bench/rovenda_bench_recording" "${GAMES:-900}" >"$recording"
fi
steps=$("$BUILD/bench/rovenda_c_model_run" "$recording" | awk '{ print $1 }')

# run LABEL COMMAND...: the best of three, seconds and peak resident memory.
run() {
    local label=$1 best= mem=
    shift
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
        read -r s kb <"$work/time"
        if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; mem=$kb; fi
    done
    awk -v l="$label" -v s="$best" -v kb="$mem" -v n="$steps" \
        'BEGIN { printf "%-36s %7.2f s %8.2f M steps/s %7.1f MB\n", l, s, n / s / 1e6, kb / 1024 }'
}

printf 'recording: %s bytes, %s flight steps\n' "$(stat -c %s "$recording")" "$steps"
run "rovenda --headless" "$BUILD/rovenda" --headless --replay "$recording"
run "C model" "$BUILD/bench/rovenda_c_model_run" "$recording"
run "rovenda --headless --trace" "$BUILD/rovenda" --headless --replay "$recording" --trace "$work/rovenda.trace"
run "C model, traced" "$BUILD/bench/rovenda_c_model_run" "$recording" "$work/model.trace"
if cmp -s "$work/rovenda.trace" "$work/model.trace"; then
    echo "traces: the same, $(stat -c %s "$work/rovenda.trace") bytes"
else
    echo "compare_model: the traces differ" >&2
    exit 1
fi
