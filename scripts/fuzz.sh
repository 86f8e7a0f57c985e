#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for a while,
# FUZZ_SECONDS each (default 30), starting from the recordings in the tree. A crash, a
# sanitizer report or a broken invariant stops it with the input that did it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
build_preset fuzz
dir="$ROOT/build/fuzz"

seconds=${FUZZ_SECONDS:-30}
# Each target is one process on one core: with two cores or more they run side by side,
# each for the whole time; either failing fails the run once both have ended.
fuzz() {
    local target=$1
    local corpus="$dir/corpus/$target"
    mkdir -p "$corpus"
    cp -n "$ROOT"/tests/data/*.rec "$ROOT"/tests/window/data/*.rec "$ROOT"/docs/demo.rec "$corpus"/
    echo "fuzzing $target for ${seconds}s" >&2
    local status=0
    (cd "$dir" && "fuzz/$target" -max_total_time="$seconds" -max_len=32768 -timeout=60 \
        -print_final_stats=1 "$corpus" >"$dir/$target.log" 2>&1) || status=$?
    cat "$dir/$target.log"
    return $status
}
targets=(recording_parser_fuzz headless_run_fuzz)
status=0
if [ "$(nproc)" -ge 2 ]; then
    pids=()
    for target in "${targets[@]}"; do
        fuzz "$target" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
else
    for target in "${targets[@]}"; do fuzz "$target" || status=1; done
fi
exit $status
