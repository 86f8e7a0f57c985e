#!/usr/bin/env bash
# The layering rule, checked on the sources: each folder includes only its own headers and
# those of the layers below it, and only the window host's sdl_* files include SDL.
#   server -> app -> hosts -> formats -> game -> services
# beside which the picture stands on the services, and the process on nothing. The
# system's own interface (POSIX's and Windows' headers) is the process room's alone. The
# video module (video/) stands on the video host's interface alone, and nothing includes
# it: the program loads it. The score server (server/) uses app/'s verification and
# links and hosts/core's day's challenge; nothing includes it.
set -u
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT" || exit 2
status=0

allowed() {
    case $1 in
    services/*) echo "services" ;;
    game/*) echo "game services" ;;
    picture/*) echo "picture services" ;;
    process/*) echo "process" ;;
    formats/*) echo "formats picture process game services" ;;
    hosts/headless/*) echo "hosts/headless hosts/core formats picture process game services" ;;
    hosts/core/*) echo "hosts/core formats picture process game services" ;;
    hosts/window/*) echo "hosts/window hosts/core formats picture process game services" ;;
    hosts/web/*) echo "hosts/web hosts/core hosts/headless formats picture process game services" ;;
    hosts/video/*) echo "hosts/video hosts/core formats picture process game services" ;;
    video/*) echo "video hosts/video/video_module.h hosts/video/video_sink.h hosts/video/video_kind.h" ;;
    app/*) echo "app hosts/video hosts/headless hosts/core formats picture process game services" ;;
    main.cpp | node_main.cpp) echo "app hosts/window process services" ;;
    server/*) echo "server app hosts/headless hosts/core formats picture process game services" ;;
    esac
}

for file in $(git ls-files 'main.cpp' 'node_main.cpp' 'app/*' 'game/*' 'services/*' 'picture/*' \
                   'process/*' 'formats/*' 'hosts/*' 'video/*' 'server/*' 2>/dev/null ||
              find main.cpp node_main.cpp app game services picture process formats hosts video server -type f); do
    case $file in *.cpp | *.h) ;; *) continue ;; esac
    layers=$(allowed "$file")
    while IFS= read -r inc; do
        ok=no
        for layer in $layers; do
            case $inc in "$layer"/* | "$layer") ok=yes ;; esac
        done
        if [ $ok = no ]; then
            echo "$file includes \"$inc\", outside the layers it may use ($layers)"
            status=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
    if grep -q '^#include <SDL' "$file"; then
        case $file in
        hosts/window/sdl_*) ;;
        *) echo "$file includes SDL: only the window host's sdl_* files may"; status=1 ;;
        esac
    fi
    # The score server is a Linux service of its own (rlimits, memory files, process
    # descriptors for its verifications): its system calls stay in server/.
    case $file in
    process/* | node_main.cpp | server/*) ;;
    *)
        if grep -nE '^#include <(unistd|fcntl|poll|signal|dlfcn|windows|io)\.h>|^#include <sys/' "$file"; then
            echo "$file calls the system itself: only process/ may"
            status=1
        fi
        ;;
    esac
done
[ $status = 0 ] && echo "layering: every include keeps to its layer"
exit $status
