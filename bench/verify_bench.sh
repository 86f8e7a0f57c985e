#!/usr/bin/env bash
# How long `rovenda --verify` takes a recording: COUNT copies of RECORDING verified in one
# command, the wall time of the whole, best of five. A bench, not a test.
#   bench/verify_bench.sh [ROVENDA [RECORDING [COUNT]]]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
rovenda=${1:-$here/build/release/rovenda}
recording=${2:-$here/tests/data/won_game_again.rec}
count=${3:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for i in $(seq 1 "$count"); do cp "$recording" "$dir/game$i.rec"; done
best=
for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$rovenda" --verify "$dir"/game*.rec >/dev/null
    ns=$(($(date +%s%N) - start))
    if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
done
bytes=$(stat -c %s "$recording")
awk -v ns="$best" -v n="$count" -v b="$bytes" 'BEGIN {
    printf "%d recordings of %d bytes: %.3f s, %.2f ms each\n", n, b, ns / 1e9, ns / 1e6 / n }'
