# scripts/debian_source.sh, sourced by the scripts that build libraries from Debian's
# source packages (mingw_libs.sh, video_libs.sh): the sources come from `apt-get source`
# with apt's source lists of its own (every Debian archive entry of the system's setup, as
# deb-src), in a folder of the cache: the system's apt setup is never touched.

# debian_sources_update DIR LABEL LOG: apt's lists in DIR, brought up to date; sets
# apt_options, the options every apt-get call of the sources takes. apt-get's output goes
# to LOG, and to stderr if it fails.
debian_sources_update() {
    local dir=$1 label=$2 log=$3 f
    mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
    : >"$dir/sources.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && grep -q 'debian' "$f" || continue
        sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$dir/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' "$f" >>"$dir/sources.list"
    done
    apt_options=(-o Dir::Etc::SourceParts="$dir/sources.list.d" -o Dir::Etc::sourcelist="$dir/sources.list"
                 -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o Debug::NoLocking=1
                 -o APT::Sandbox::User=root)
    echo "$label: bringing the lists of Debian's sources up to date" >&2
    apt-get "${apt_options[@]}" -q update >>"$log" 2>&1 || { cat "$log" >&2; return 1; }
}

# debian_source WANTED LOG LABEL: the source package WANTED (PACKAGE=VERSION) unpacked in
# the current folder, the installed version where the archive still has its source, else
# the archive's newest (a security update the archive's snapshot predates), said so; prints
# PACKAGE=VERSION of what it fetched. apt-get's output goes to LOG, and to stderr if it fails.
debian_source() {
    local wanted=$1 log=$2 label=$3 dsc
    if ! apt-get "${apt_options[@]}" -q source --only-source "$wanted" >>"$log" 2>&1; then
        echo "$label: $wanted is not in the archive; its newest source there instead" >&2
        apt-get "${apt_options[@]}" -q source --only-source "${wanted%%=*}" >>"$log" 2>&1 ||
            { cat "$log" >&2; return 1; }
        dsc=$(ls "${wanted%%=*}"_*.dsc | tail -1)
        wanted=${wanted%%=*}=$(basename "${dsc#*_}" .dsc)
    fi
    echo "$wanted"
}

# What the video needs of FFmpeg, and nothing else of it: its encoders and muxers, static,
# on libvpx, libopus and zlib. Both the Linux module's and the Windows build's.
FFMPEG_VIDEO_SELECTION=(--enable-static --disable-shared --disable-programs --disable-doc
                        --disable-everything --disable-network --disable-autodetect --enable-zlib
                        --enable-libvpx --enable-libopus --disable-avdevice --disable-swscale
                        --disable-swresample --disable-postproc --disable-avfilter
                        --enable-encoder=libvpx_vp9,libopus,apng,gif --enable-muxer=webm,apng,gif
                        --enable-bsf=vp9_superframe --enable-protocol=file)
