#!/usr/bin/env bash
# Builds the Debian package from the tree: a release build with Debian's hardening flags,
# packed by CPack. The .deb lands in build/package/ (or in the folder given).
#   scripts/package.sh [OUTDIR]
# With --windows, the Windows installer and zip instead (scripts/package_windows.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --windows ]; then
    shift
    exec bash "$ROOT/scripts/package_windows.sh" "$@"
fi
. "$ROOT/scripts/common.sh"

out=${1:-$ROOT/build/package}
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
dir="$out/build"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Stripped as Debian's own packages are: no compiler notes either.
mkdir -p "$dir"
printf '#!/bin/sh\nexec strip --remove-section=.comment --remove-section=.note "$@"\n' >"$dir/strip"
chmod +x "$dir/strip"
# Installed under /usr, so that the video module's folder is the system's private library
# folder of the architecture (/usr/lib/<triplet>/rovenda).
cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DROVENDA_TESTS=OFF -DROVENDA_BENCHMARKS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games -DCMAKE_STRIP="$dir/strip" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >&2
cmake --build "$dir" -j "$(nproc)" >&2
(cd "$dir" && cpack -G DEB -B "$out" >&2)
ls "$out"/rovenda_*.deb
