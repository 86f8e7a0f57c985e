#!/usr/bin/env bash
# wine.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under wine in the wine prefix
# PREFIX, made on its first use (a folder of the build, never the user's own ~/.wine),
# with wine's own messages silenced. No display unless ROVENDA_WINE_DISPLAY names one:
# the headless program needs none.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No installer of wine's .NET or HTML engines is offered in a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${ROVENDA_WINE_DISPLAY:-}" ]; then
    export DISPLAY=$ROVENDA_WINE_DISPLAY
else
    unset DISPLAY WAYLAND_DISPLAY
fi
if [ ! -f "$prefix/.made" ]; then
    mkdir -p "$(dirname "$prefix")"
    # Tests start side by side: one makes the prefix, the others wait for it.
    (
        flock 9
        if [ ! -f "$prefix/.made" ]; then
            wine wineboot -i >/dev/null 2>&1
            touch "$prefix/.made"
        fi
    ) 9>"$prefix.lock"
fi
exec wine "$@"
