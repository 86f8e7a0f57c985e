#!/usr/bin/env bash
# build.sh SOURCE DIR: the Windows build in DIR: its libraries first
# (scripts/mingw_libs.sh, built once into the user's cache), then the program with its
# window, its video module and the tests that run under wine, again only what changed.
set -euo pipefail
src=$1 dir=$2
jobs=${ROVENDA_VARIANT_JOBS:-2}
prefix=$(ROVENDA_MINGW_JOBS=$jobs bash "$src/scripts/mingw_libs.sh" --video)
mkdir -p "$(dirname "$dir")"
cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/x86_64-w64-mingw32.cmake" \
    -DROVENDA_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DROVENDA_WERROR=ON \
    -DROVENDA_VIDEO=ON -DROVENDA_COMPARE_BUILDS=OFF -DROVENDA_BENCHMARKS=OFF \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs"
