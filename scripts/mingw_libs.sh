#!/usr/bin/env bash
# scripts/mingw_libs.sh [--video]: builds the libraries of the Windows build (SDL2,
# libpng, googletest; with --video FFmpeg with libvpx and libopus, configured to what the
# video needs) for mingw-w64 from Debian's source packages, static, into a prefix outside
# the clone, and prints the prefix. The prefix is named by the versions of the source
# packages, of the compiler and of the scripts' contents, so a second run (or another
# clone) finds it built and only prints it. zlib is Debian's libz-mingw-w64-dev.
#
# The sources come from `apt-get source` (scripts/debian_source.sh): the system's apt
# setup is never touched. The versions are those of the installed -dev packages of the Linux
# build, so both builds use the same library code.
set -euo pipefail
SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rovenda/mingw
jobs=${ROVENDA_MINGW_JOBS:-$(nproc)}
video=no
[ "${1:-}" = --video ] && video=yes

# The source package and version of an installed binary package.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
sdl=$(source_of libsdl2-dev)
png=$(source_of libpng-dev)
gtest=$(source_of libgtest-dev)
zlib=$(source_of libz-mingw-w64-dev)
sources=("$sdl" "$png" "$gtest")
if [ $video = yes ]; then
    # The versions the Linux build's FFmpeg runs with.
    sources+=("$(source_of libavcodec-dev)" "$(source_of libvpx7)" "$(source_of libopus0)")
fi
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
# The scripts' and the toolchain's contents, not their paths: every clone finds the same.
key=$(printf '%s\n' "${sources[@]}" "$zlib" "$compiler" \
          "$(cat "$SCRIPT" "$ROOT/scripts/debian_source.sh" "$ROOT/cmake/x86_64-w64-mingw32.cmake" | sha256sum)" |
      sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work=$cache/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
. "$ROOT/scripts/debian_source.sh"
debian_sources_update "$cache/apt" "mingw libraries" "$work/fetch.log"
echo "mingw libraries: fetching the sources of ${sources[*]}" >&2
fetched=()
for wanted in "${sources[@]}"; do
    fetched+=("$(debian_source "$wanted" "$work/fetch.log" "mingw libraries")")
done

toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/x86_64-w64-mingw32.cmake" -DROVENDA_MINGW_PREFIX="$prefix"
           -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF)
# build NAME FOLDER [cmake options...]
build() {
    local name=$1 folder=$2
    shift 2
    echo "mingw libraries: building $name" >&2
    cmake -S "$folder" -B "$work/build-$name" "${toolchain[@]}" "$@" >"$work/$name.log" 2>&1 &&
        cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
        cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 ||
        { tail -40 "$work/$name.log" >&2; exit 1; }
}
# SDL2: the subsystems the window uses, static, with none of its test programs.
build sdl2 "$(ls -d libsdl2-*/)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF \
    -DSDL_STATIC_PIC=OFF
build png "$(ls -d libpng1.6-*/)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON
build gtest "$(ls -d googletest-*/)" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON

# configure_build NAME FOLDER [configure options...]: an autotools-like build of its own.
configure_build() {
    local name=$1 folder=$2
    shift 2
    echo "mingw libraries: building $name" >&2
    mkdir -p "$work/build-$name"
    (cd "$work/build-$name" && "$work/$folder/configure" "$@" >"$work/$name.log" 2>&1 &&
        make -j "$jobs" >>"$work/$name.log" 2>&1 && make install >>"$work/$name.log" 2>&1) ||
        { tail -40 "$work/$name.log" >&2; exit 1; }
}
if [ $video = yes ]; then
    configure_build opus "$(ls -d opus-*/)" --host=x86_64-w64-mingw32 --prefix="$prefix" \
        --enable-static --disable-shared --disable-doc --disable-extra-programs \
        CFLAGS="-O2 -D_FORTIFY_SOURCE=0"  # mingw's fortified calls would need libssp
    # VP9's encoder alone, with its SIMD (nasm).
    CROSS=x86_64-w64-mingw32- configure_build vpx "$(ls -d libvpx-*/)" --target=x86_64-win64-gcc --prefix="$prefix" \
        --disable-examples --disable-tools --disable-docs --disable-unit-tests --disable-vp8 \
        --disable-vp9-decoder --enable-vp9-encoder --enable-static --disable-shared --as=nasm
    # The video's muxers and encoders, and nothing else of FFmpeg.
    PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig configure_build ffmpeg "$(ls -d ffmpeg-*/)" \
        --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --cross-prefix=x86_64-w64-mingw32- \
        --cc=x86_64-w64-mingw32-gcc-posix --cxx=x86_64-w64-mingw32-g++-posix --pkg-config=pkg-config \
        "${FFMPEG_VIDEO_SELECTION[@]}" --extra-cflags="-I/usr/x86_64-w64-mingw32/include" \
        --extra-ldflags="-L/usr/x86_64-w64-mingw32/lib"
fi
printf '%s\n' "${fetched[@]}" "$zlib" "gcc $compiler" >"$prefix/.complete"
cd /
rm -rf "$work"
echo "$prefix"
