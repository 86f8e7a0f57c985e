#!/usr/bin/env bash
# The house style, checked: every C and C++ source of the tree is as clang-format makes it
# with .clang-format. Prints the first differences of each file that drifts, and the
# command that mends it.
set -u
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null ||
                     find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
[ ${#files[@]} -gt 0 ] || { echo "no sources found under $ROOT" >&2; exit 2; }
drift=()
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then
        drift+=("$f")
        clang-format --style=file "$f" | diff -u "$f" - | head -n 20
    fi
done
if [ ${#drift[@]} -gt 0 ]; then
    echo "${#drift[@]} of ${#files[@]} files differ from .clang-format; mend them with:" >&2
    echo "  clang-format -i ${drift[*]}" >&2
    exit 1
fi
echo "${#files[@]} files follow .clang-format"
