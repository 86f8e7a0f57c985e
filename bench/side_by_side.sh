#!/usr/bin/env bash
# The figures of docs/performance.md's start, replay, --verify and jump tables, side by
# side: this tree built for release (build/bench) and without the video
# (-DROVENDA_VIDEO=OFF, build/bench-novideo), and, given a commit, that commit's tree
# built both ways as well (in a scratch folder, from `git archive`), all measured in the
# same interleaved rounds.
#
#   bench/side_by_side.sh [COMMIT]
# Environment: ROUNDS (default 7); RECORDINGS (default: the test bot's games, 1 game's
# worth, about 1 MB, 10 MB and 100 MB, made once into build/bench-recordings); PROBE (the
# window's first-frame probe; default build/dev/tests/window/rovenda_x11_probe, when it
# is built).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${ROUNDS:-7}
jobs=$(($(nproc) > 6 ? 6 : $(nproc)))

# build SOURCE DIR OPTIONS...: a release build with the benchmarks, without the tests.
build() {
    local src=$1 dir=$2
    shift 2
    cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DROVENDA_TESTS=OFF \
        -DROVENDA_BENCHMARKS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" >/dev/null
}
builds=("$ROOT/build/bench" "$ROOT/build/bench-novideo")
build "$ROOT" "$ROOT/build/bench"
build "$ROOT" "$ROOT/build/bench-novideo" -DROVENDA_VIDEO=OFF
if [ $# -gt 0 ]; then
    other=$ROOT/build/bench-at-$1
    mkdir -p "$other/src"
    git -C "$ROOT" archive "$1" | tar -x -C "$other/src"
    build "$other/src" "$other/video"
    build "$other/src" "$other/novideo" -DROVENDA_VIDEO=OFF
    builds=("$other/video" "$other/novideo" "${builds[@]}")
fi

recordings=()
if [ -n "${RECORDINGS:-}" ]; then
    read -r -a recordings <<<"$RECORDINGS"
else
    dir=$ROOT/build/bench-recordings
    mkdir -p "$dir"
    cp "$ROOT/tests/data/won_game_again.rec" "$dir/1game.rec"
    for games in 44 430 4400; do
        [ -f "$dir/bot$games.rec" ] ||
            "$ROOT/build/bench/bench/rovenda_bench_recording" "$games" >"$dir/bot$games.rec"
    done
    recordings=("$dir/1game.rec" "$dir/bot44.rec" "$dir/bot430.rec" "$dir/bot4400.rec")
fi
probe=${PROBE:-$ROOT/build/dev/tests/window/rovenda_x11_probe}
probe_args=()
[ -x "$probe" ] && command -v Xvfb >/dev/null && probe_args=(--probe "$probe")

python3 "$ROOT/bench/start_cost.py" --rounds "$ROUNDS" "${probe_args[@]}" "${builds[@]}"
build_args=()
for b in "${builds[@]}"; do build_args+=(--build "$b"); done
python3 "$ROOT/bench/replay_cost.py" --rounds "$ROUNDS" --model "$ROOT/build/bench/bench/rovenda_c_model_run" \
    "${build_args[@]}" "${recordings[@]}"
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    ROUNDS=$ROUNDS bash "$ROOT/bench/jump_cost.sh" "${builds[@]}"
fi
[ -f "$ROOT/build/web/index.html" ] && bash "$ROOT/bench/page_size.sh" "$ROOT/build/web"
