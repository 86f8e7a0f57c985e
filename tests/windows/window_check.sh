#!/usr/bin/env bash
# window_check.sh SOURCE WINDOWS_BUILD WORK REFERENCE: the Windows program's window on a
# wine desktop under Xvfb: a game begun by keys (the four keys, the skill, a serve), the
# window closed; the game it kept replays on Linux (REFERENCE) to the trace the window
# wrote. 77: Xvfb or xdotool is missing.
set -euo pipefail
src=$1 build=$2 work=$3 reference=$4
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool is missing" >&2; exit 77; }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/wine
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
display=
for _ in $(seq 200); do
    read -r -t 0.1 display <&3 && break || true
done
[ -n "$display" ] || { echo "Xvfb gave no display"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display ROVENDA_WINE_DISPLAY=:$display
wine=(bash "$src/tests/windows/wine.sh" "$prefix")
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

"${wine[@]}" cmd /c exit 0
# The game's window inside a wine desktop (one X window for everything of wine's).
"${wine[@]}" explorer /desktop=rovenda,800x600 "$build/rovenda.exe" --mute --trace "$work/game.trace" \
    >"$work/out.log" 2>&1 &
# Waits (at most a minute, the machine may be busy) until COMMAND... succeeds.
wait_for() {
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
desktop_shown() { desktop=$(xdotool search --name 'rovenda - Wine desktop' 2>/dev/null | head -1) && [ -n "$desktop" ]; }
wait_for desktop_shown || { echo "no wine desktop appeared"; cat "$work/out.log"; exit 1; }
games=$(ls -d "$prefix"/drive_c/users/*/AppData/Local 2>/dev/null | head -1)/rovenda/games
kept() { recording=$(ls "$games"/*.rec 2>/dev/null | head -1) && [ -n "$recording" ]; }
wait_for kept || { echo "no game kept in $games"; cat "$work/out.log"; exit 1; }

keys() { [ "$(grep -c '^key ' "$recording")" -ge "$1" ]; }
xdotool windowfocus --sync "$desktop" 2>/dev/null || true
xdotool type --delay 60 dasn5
xdotool key Return
wait_for keys 6 || { echo "the keys did not reach the game:"; cat "$recording"; exit 1; }
xdotool key s
wait_for keys 7 || { echo "the serve did not reach the game:"; cat "$recording"; exit 1; }
# The ball in flight a while (it may score), then closed as a player closes it (Alt+F4):
# the run ends as any other, its game completed and kept under its new name.
sleep 0.5
xdotool key alt+F4
ended() {
    [ -f "$work/game.trace" ] && kept_game=$(grep -l '^end ' "$games"/*.rec 2>/dev/null | head -1) &&
        [ -n "$kept_game" ]
}
wait_for ended || { echo "the window did not close, its game not completed:"; ls "$games"; exit 1; }
"$reference" --headless --replay "$kept_game" --trace "$work/replayed.trace"
grep -q '^launch 1 ' "$work/game.trace" || { echo "the window's game never served:"; head "$work/game.trace"; exit 1; }
cmp "$work/game.trace" "$work/replayed.trace" || { echo "the kept game replays to another trace"; exit 1; }
echo "played on the wine desktop; $(basename "$kept_game") replays to the window's trace ($(wc -l <"$work/game.trace") lines)"
