#!/usr/bin/env bash
# What the page costs in headless chromium: builds the web folder, installs what the
# measurement needs (chromium, playwright-core into build/node/), and runs
# bench/web_cost.js on build/web/. INTERVAL sets the seconds of each CPU figure, REPS the
# plays measured; another web folder given (an older build) is measured side by side:
#   bench/web_cost.sh [OTHER_WEB_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

ensure_packages cmake make "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
build_web >/dev/null
ensure_playwright
NODE_PATH="$ROOT/build/node/node_modules" node "$ROOT/bench/web_cost.js" "$ROOT/build/web" "$@"
