#!/usr/bin/env bash
# scripts/video_libs.sh: builds the FFmpeg of the video module (video/) from Debian's source
# package of the installed FFmpeg, configured to the video's muxers and encoders alone,
# static and position-independent, into a prefix outside the clone, and prints the prefix.
# Its encoders run on Debian's shared libvpx and libopus, and zlib.
#
# Why not Debian's shared FFmpeg: its libavcodec and libavformat are built for every codec,
# protocol and filter there is, and loading them maps about 160 libraries (x265, codec2,
# librsvg, ICU's data, TLS, ...), 175 MB of address space before a frame is encoded; the
# video would not start under a limit of 200 MB. This build maps three libraries.
#
# The prefix is named by the versions of the source package, of the compiler, of the
# libraries it is configured against and of the scripts' contents, so a second run (or
# another clone) finds it built and only prints it. The source comes from `apt-get source`
# (scripts/debian_source.sh): the system's apt setup is never touched.
set -euo pipefail
SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rovenda/video
jobs=${ROVENDA_VIDEO_LIBS_JOBS:-$(nproc)}

version_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
ffmpeg=$(version_of libavcodec-dev)
key=$(printf '%s\n' "$ffmpeg" "$(version_of libvpx-dev)" "$(version_of libopus-dev)" \
    "$(version_of zlib1g-dev)" "$(gcc -dumpfullversion)" "$(dpkg --print-architecture)" \
    "$(cat "$SCRIPT" "$ROOT/scripts/debian_source.sh" | sha256sum)" | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work=$cache/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work/build" "$prefix"
cd "$work"
. "$ROOT/scripts/debian_source.sh"
debian_sources_update "$cache/apt" "video libraries" "$work/fetch.log"
echo "video libraries: fetching the source of $ffmpeg" >&2
ffmpeg=$(debian_source "$ffmpeg" "$work/fetch.log" "video libraries")

echo "video libraries: building $ffmpeg" >&2
# The same selection as the Windows build's, position-independent, with FFmpeg's SIMD.
source=$work/$(ls -d ffmpeg-*/)
(cd build && "${source}configure" --prefix="$prefix" "${FFMPEG_VIDEO_SELECTION[@]}" --enable-pic \
    >"$work/ffmpeg.log" 2>&1 &&
    make -j "$jobs" >>"$work/ffmpeg.log" 2>&1 && make install >>"$work/ffmpeg.log" 2>&1) ||
    { tail -40 "$work/ffmpeg.log" >&2; exit 1; }
printf '%s\n' "$ffmpeg" "gcc $(gcc -dumpfullversion)" >"$prefix/.complete"
cd /
rm -rf "$work"
echo "$prefix"
