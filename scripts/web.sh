#!/usr/bin/env bash
# Builds the game for the browser into build/web/ (index.html, its script and the
# WebAssembly module: a static folder any web server can serve) and serves it on
# http://localhost:8080. With --no-serve it only builds.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

serve=yes
for arg in "$@"; do
    case $arg in
    --no-serve) serve=no ;;
    *) echo "usage: scripts/web.sh [--no-serve]" >&2; exit 2 ;;
    esac
done

ensure_packages cmake make python3
build_web
echo "Built the page into build/web/" >&2
[ $serve = yes ] || exit 0
echo "Serving it on http://localhost:8080 (Ctrl+C stops)" >&2
cd "$ROOT/build/web"
exec python3 -m http.server 8080 --bind 127.0.0.1
