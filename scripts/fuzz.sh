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
for target in recording_parser_fuzz headless_run_fuzz; do
    corpus="$dir/corpus/$target"
    mkdir -p "$corpus"
    cp -n "$ROOT"/tests/data/*.rec "$ROOT"/tests/window/data/*.rec "$ROOT"/docs/demo.rec "$corpus"/
    echo "fuzzing $target for ${seconds}s" >&2
    (cd "$dir" && "fuzz/$target" -max_total_time="$seconds" -max_len=32768 -timeout=60 \
        -print_final_stats=1 "$corpus")
done
