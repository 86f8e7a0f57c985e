#!/usr/bin/env bash
# scripts/package.sh --windows [OUTDIR]: the Windows installer (NSIS, 64-bit) and a zip of
# the same files, built here with Debian's mingw-w64: rovenda-VERSION-windows-setup.exe and
# rovenda-VERSION-windows.zip in build/package/ (or OUTDIR). The program is one file (its
# libraries and the compiler's runtime linked in), stripped, and so is its video module
# (rovenda-video.dll, FFmpeg in it, loaded only when a video is made); beside them its
# icon, the licence, the notices of the libraries linked in, a read-me for Windows players
# and the demo recording.
# ROVENDA_WINDOWS_BUILD names a Windows build to take the program from (the tests' own,
# tests/windows/build.sh) instead of making a release build of its own.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/common.sh"

out=${1:-$ROOT/build/package}
ensure_packages cmake make "${WINDOWS_PACKAGES[@]}"
version=$(sed -n 's/^project(rovenda VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
dir=${ROVENDA_WINDOWS_BUILD:-}
if [ -z "$dir" ]; then
    dir=$out/build-windows
    prefix=$(bash "$ROOT/scripts/mingw_libs.sh" --video)
    cmake -S "$ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/x86_64-w64-mingw32.cmake" \
        -DROVENDA_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DROVENDA_TESTS=OFF \
        -DROVENDA_BENCHMARKS=OFF >&2
    cmake --build "$dir" --target rovenda -j "$(nproc)" >&2
fi

stage=$out/windows/rovenda-$version
rm -rf "$stage"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/rovenda.exe" "$dir/rovenda.exe"
nsis_video=()
if [ -f "$dir/rovenda-video.dll" ]; then
    x86_64-w64-mingw32-strip -o "$stage/rovenda-video.dll" "$dir/rovenda-video.dll"
    nsis_video=(-DVIDEO)
fi
cp "$dir/rovenda.ico" "$stage/"
cp "$ROOT/LICENSE" "$stage/LICENSE.txt"
# The libraries linked into the program and the module, with their notices as Debian ships
# them for the packages built from the same sources (scripts/mingw_libs.sh). The compiler's
# own runtime is under GCC's runtime library exception, which asks for none.
notice() {
    local what=$1 package=$2 file=/usr/share/doc/$2/copyright
    [ -f "$file" ] || { echo "package.sh: no notices for $what: $file is missing" >&2; exit 1; }
    printf '\n%s\n%s\n(Debian package %s)\n\n' "$what" "${what//?/=}" "$package"
    cat "$file"
}
{
    echo "Rovenda for Windows: the libraries in it and their notices"
    echo
    echo "Rovenda itself is under the MIT licence (LICENSE.txt). Linked into rovenda.exe and"
    echo "rovenda-video.dll are the libraries below, each under its own licence."
    notice "SDL2, in rovenda.exe" libsdl2-dev
    notice "libpng, in rovenda.exe" libpng-dev
    notice "zlib, in rovenda.exe and rovenda-video.dll" libz-mingw-w64-dev
    notice "The mingw-w64 runtime and its POSIX threads, in both" mingw-w64-x86-64-dev
    if [ ${#nsis_video[@]} -gt 0 ]; then
        notice "FFmpeg (libavcodec, libavformat, libavutil), in rovenda-video.dll" libavcodec-dev
        printf '\nThe GNU Lesser General Public License, version 2.1, under which FFmpeg is:\n\n'
        cat /usr/share/common-licenses/LGPL-2.1
        notice "libvpx, in rovenda-video.dll" libvpx-dev
        notice "Opus, in rovenda-video.dll" libopus-dev
    fi
} >"$stage/NOTICES.txt"
sed "s/@VERSION@/$version/" "$ROOT/dist/windows/README.txt" >"$stage/README.txt"
cp "$ROOT/docs/demo.rec" "$stage/demo.rec"
# The same bytes from the same tree: every file of the zip dated as the tree's last commit.
stamp=$(git -C "$ROOT" log -1 --format=%cd --date=format:%Y%m%d%H%M.%S 2>/dev/null || date +%Y%m%d%H%M.%S)
touch -t "$stamp" "$stage" "$stage"/*

setup=$out/rovenda-$version-windows-setup.exe
zip=$out/rovenda-$version-windows.zip
makensis -V2 "${nsis_video[@]}" -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" "$ROOT/dist/windows/rovenda.nsi" >&2
rm -f "$zip"
(cd "$out/windows" && zip -X -q -r "$zip" "rovenda-$version")
ls "$setup" "$zip"
