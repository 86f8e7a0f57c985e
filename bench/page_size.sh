#!/usr/bin/env bash
# The page's size as a first visit loads it: index.html and the hashed files it names,
# and those they name in turn (the modules' imports, the module's wasm), each raw and as
# gzip -9 would send it.
#   bench/page_size.sh [WEB_DIR]      (default: build/web, as scripts/web.sh builds it)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WEB=${1:-$ROOT/build/web}
[ -f "$WEB/index.html" ] || { echo "page_size: no $WEB/index.html" >&2; exit 2; }
names() { grep -oE '[a-z_-]+\.[0-9a-f]{12}\.(js|css|wasm|svg|png)' "$1" | sort -u || true; }
seen=(index.html)
todo=(index.html)
while [ ${#todo[@]} -gt 0 ]; do
    file=${todo[0]}
    todo=("${todo[@]:1}")
    case $file in *.wasm | *.png) continue ;; esac
    for name in $(names "$WEB/$file"); do
        if [[ " ${seen[*]} " != *" $name "* ]] && [ -f "$WEB/$name" ]; then
            seen+=("$name")
            todo+=("$name")
        fi
    done
done
raw=0
gz=0
for f in "${seen[@]}"; do
    r=$(stat -c %s "$WEB/$f")
    g=$(gzip -9c "$WEB/$f" | wc -c)
    raw=$((raw + r))
    gz=$((gz + g))
    printf '  %-28s %8d bytes %8d gzipped\n' "$f" "$r" "$g"
done
printf 'the page: %d files, %d KB, %d KB compressed (gzip -9)\n' "${#seen[@]}" $((raw / 1024)) $((gz / 1024))
