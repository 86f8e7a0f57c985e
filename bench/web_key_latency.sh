#!/usr/bin/env bash
# How long a key, or a tap on a touch control, takes to reach the page's picture in
# headless chromium: builds the web folder, installs what the measurement needs (chromium,
# playwright-core into build/node/), and runs bench/web_key_latency.js on build/web/.
# SAMPLES sets the presses at each place.
#   bench/web_key_latency.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

ensure_packages cmake make "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
build_web >/dev/null
ensure_playwright
NODE_PATH="$ROOT/build/node/node_modules" node "$ROOT/bench/web_key_latency.js" "$ROOT/build/web" "$@"
