#!/usr/bin/env bash
# prepare_recordings.sh DIR REFERENCE BOT_RECORDER RECORDING...: puts into DIR the
# recordings every build replays (the ones named, and long games of the test bot) and the
# trace, sound log, screen text, screenshot and --verify line of each as the REFERENCE build
# writes them. The bot's games and the outputs are made again only when the program that
# makes them, or this script, is newer.
set -euo pipefail
dir=$1 reference=$2 recorder=$3
shift 3
mkdir -p "$dir"
for rec in "$@"; do cp "$rec" "$dir/"; done

# bot NAME SKILLS GAMES MAX_READS GIVE_UP_AFTER: a long run of the bot's games. Skills that
# are powers of two (5 and 10 give 0.5 and 1) make the exact path of the paddle return
# common; 8 that of the flight; 2 and 4 have the longest balls.
bot() {
    local out="$dir/$1.rec"
    if [ ! -f "$out" ] || [ "$recorder" -nt "$out" ] || [ "$0" -nt "$out" ]; then
        "$recorder" "$out.tmp" "$2" "$3" "$4" "$5" >"$dir/$1.steps"
        mv "$out.tmp" "$out"
    fi
}
bot bot_2_4_8 2,4,8 700 3000000 0 &
first=$!
bot bot_5_10_2.5 5,10,2.5 250 3000000 0 &
second=$!
wait $first
wait $second
cat "$dir"/*.steps

for rec in "$dir"/*.rec; do
    base=${rec%.rec}
    if [ ! -f "$base.verify" ] || [ ! -f "$base.png" ] || [ "$reference" -nt "$base.trace" ] || [ "$rec" -nt "$base.trace" ]; then
        "$reference" --headless --replay "$rec" --trace "$base.trace" --sound-log "$base.sound" \
            --screen-text "$base.screen" --screenshot "$base.png"
        "$reference" --verify "$rec" >"$base.verify"
    fi
done
