#!/usr/bin/env bash
# video_check.sh SOURCE WINDOWS_BUILD WORK REFERENCE: every kind of video (GIF, APNG,
# WebM with its sound) of the demo game, made by the Windows program under wine through its
# video module, byte for byte the video this build (REFERENCE) makes of it. 77: that
# build has no video module.
set -euo pipefail
src=$1 build=$2 work=$3 reference=$4
[ -f "$build/rovenda-video.dll" ] || { echo "no video module in $build" >&2; exit 77; }
rm -rf "$work"
mkdir -p "$work"
wine=(bash "$src/tests/windows/wine.sh" "$build/wine")
recording=$src/docs/demo.rec
# A WebM's track identifiers (TrackUID and the tags' TagTrackUID, eight bytes each) are
# drawn at random by every run, here as on Linux: compared with those zeroed, the rest
# (the header, the encoded frames and sound) byte for byte.
same() {
    if [ "$1" = webm ]; then
        local unmark='s/(\x73\xc5\x88|\x63\xc5\x88)[\x00-\xff]{8}/$1\x00\x00\x00\x00\x00\x00\x00\x00/g'
        cmp <(perl -0777 -pe "$unmark" "$2") <(perl -0777 -pe "$unmark" "$3")
    else
        cmp "$2" "$3"
    fi
}
status=0
for kind in gif png webm; do
    "$reference" --replay "$recording" --video "$work/linux.$kind"
    if ! "${wine[@]}" "$build/rovenda.exe" --replay "$recording" --video "$work/windows.$kind"; then
        echo "$kind: the Windows program made no video"
        status=1
    elif ! same "$kind" "$work/linux.$kind" "$work/windows.$kind"; then
        echo "$kind: the videos differ"
        status=1
    else
        echo "$kind: the same ($(stat -c %s "$work/linux.$kind") bytes)"
    fi
done
exit $status
