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
# libraries it is configured against and of this script, so a second run (or another
# clone) finds it built and only prints it. The source comes from `apt-get source` with
# apt's source lists of its own (the configured Debian archive entries, as deb-src), in the
# cache: the system's apt setup is never touched.
set -euo pipefail
SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rovenda/video
jobs=${ROVENDA_VIDEO_LIBS_JOBS:-$(nproc)}

version_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
ffmpeg=$(version_of libavcodec-dev)
key=$(printf '%s\n' "$ffmpeg" "$(version_of libvpx-dev)" "$(version_of libopus-dev)" \
    "$(version_of zlib1g-dev)" "$(gcc -dumpfullversion)" "$(dpkg --print-architecture)" \
    "$(sha256sum "$SCRIPT")" | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

apt_dir=$cache/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
for list in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && grep -q debian "$list" || continue
    case $list in
    *.sources) sed -e 's/^Types:.*/Types: deb-src/' "$list" >"$apt_dir/sources.list.d/${list##*/}" ;;
    *) sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' "$list" >>"$apt_dir/sources.list" ;;
    esac
done
apt=(apt-get -q -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" -o Dir::Etc::sourcelist="$apt_dir/sources.list"
     -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1
     -o APT::Sandbox::User=root)

work=$cache/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work/build" "$prefix"
cd "$work"
echo "video libraries: fetching the source of $ffmpeg" >&2
"${apt[@]}" update >"$work/fetch.log" 2>&1 || { cat "$work/fetch.log" >&2; exit 1; }
# The installed version where the archive still has it; else the archive's newest (a
# security update the archive's snapshot predates), said so.
if ! "${apt[@]}" source --only-source "$ffmpeg" >>"$work/fetch.log" 2>&1; then
    echo "video libraries: $ffmpeg is not in the archive; its newest source there instead" >&2
    "${apt[@]}" source --only-source "${ffmpeg%%=*}" >>"$work/fetch.log" 2>&1 ||
        { cat "$work/fetch.log" >&2; exit 1; }
    ffmpeg=${ffmpeg%%=*}=$(basename "$(ls ffmpeg_*.dsc | tail -1)" .dsc | cut -d_ -f2)
fi

echo "video libraries: building $ffmpeg" >&2
# The same selection as the Windows build's (scripts/mingw_libs.sh), with FFmpeg's SIMD.
source=$work/$(ls -d ffmpeg-*/)
(cd build && "${source}configure" --prefix="$prefix" \
    --enable-static --disable-shared --enable-pic --disable-programs --disable-doc \
    --disable-everything --disable-network --disable-autodetect --enable-zlib \
    --enable-libvpx --enable-libopus --disable-avdevice --disable-swscale --disable-swresample \
    --disable-postproc --disable-avfilter --enable-encoder=libvpx_vp9,libopus,apng,gif \
    --enable-muxer=webm,apng,gif --enable-bsf=vp9_superframe --enable-protocol=file \
    >"$work/ffmpeg.log" 2>&1 &&
    make -j "$jobs" >>"$work/ffmpeg.log" 2>&1 && make install >>"$work/ffmpeg.log" 2>&1) ||
    { tail -40 "$work/ffmpeg.log" >&2; exit 1; }
printf '%s\n' "$ffmpeg" "gcc $(gcc -dumpfullversion)" >"$prefix/.complete"
cd /
rm -rf "$work"
echo "$prefix"
