#!/usr/bin/env bash
# compare.sh [--screens] DIR COMMAND...: replays every recording in DIR with COMMAND (the
# program of another build, with qemu or wine in front for another CPU or system) and
# compares its trace and sound log byte for byte with the reference outputs beside each
# recording, and its --verify line (the digests, worked by this CPU's SHA instructions
# where it has them); with --screens its screen text (written to standard output) and its
# screenshot as well.
set -uo pipefail
screens=no
if [ "${1:-}" = --screens ]; then
    screens=yes
    shift
fi
dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for rec in "$dir"/*.rec; do
    base=${rec%.rec}
    name=$(basename "$base")
    kinds=(trace sound)
    more=()
    if [ $screens = yes ]; then
        kinds+=(screen png)
        more=(--screen-text - --screenshot "$work/png")
    fi
    if ! "$@" --headless --replay "$rec" --trace "$work/trace" --sound-log "$work/sound" \
        "${more[@]}" >"$work/screen"; then
        echo "$name: the replay failed"
        status=1
        continue
    fi
    # (A line as another system ends it, less its carriage return.)
    "$@" --verify "$rec" | tr -d '\r' >"$work/verify"
    kinds+=(verify)
    for kind in "${kinds[@]}"; do
        if ! difference=$(cmp "$base.$kind" "$work/$kind" 2>&1); then
            echo "$name: the $kind differs: $difference"
            line=$(echo "$difference" | sed -n 's/.*line \([0-9]*\).*/\1/p')
            if [ -n "$line" ]; then
                echo "  reference: $(sed -n "${line}p" "$base.$kind")"
                echo "  this build: $(sed -n "${line}p" "$work/$kind")"
            fi
            status=1
        fi
    done
    [ $status -eq 0 ] && echo "$name: the same ($(wc -l <"$base.trace") trace lines)"
done
exit $status
