# Sourced by the window benchmarks: an Xvfb of the run's own on a free display number, with
# a black root (for the first-frame probe) and no reset when its last client leaves (a
# reset cuts connections still being made); settings, scores and pictures kept in the
# scratch folder, not the user's. Sets `work` (the scratch folder), DISPLAY and the XDG
# folders; `game` may hold the pid of a program to stop at the end.
#   start_xvfb NAME    (NAME prefixes the messages)
start_xvfb() {
    local name=$1
    work=$(mktemp -d)
    xvfb=
    game=
    trap stop_xvfb EXIT
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br -noreset 3>"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || { echo "$name: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
    export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_PICTURES_DIR=$work/pictures
}

stop_xvfb() {
    [ -n "$game" ] && kill "$game" 2>/dev/null && wait "$game" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
