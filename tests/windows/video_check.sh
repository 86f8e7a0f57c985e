#!/usr/bin/env bash
# video_check.sh SOURCE WINDOWS_BUILD WORK REFERENCE: every kind of video (GIF, APNG,
# WebM with its sound) of the demo game, made by the Windows program under wine through its
# video module, the video this build (REFERENCE) makes of it: GIF and APNG byte for byte,
# WebM in its shape (below). 77: that build has no video module.
set -euo pipefail
src=$1 build=$2 work=$3 reference=$4
[ -f "$build/rovenda-video.dll" ] || { echo "no video module in $build" >&2; exit 77; }
rm -rf "$work"
mkdir -p "$work"
wine=(bash "$src/tests/windows/wine.sh" "$build/wine")
recording=$src/docs/demo.rec
# A WebM's encoded VP9 stream made under wine is not always the same from run to run on
# a busy machine (the GIF's and APNG's always are): of a WebM, what does not depend on it
# is compared, its kind, its tracks and their order, and its clusters' count (one every
# few seconds of the game), with the eight-byte track identifiers, drawn at random by
# every run on every system, left out.
shape() {
    perl -0777 -ne 'print "webm\n" if /^\x1a\x45\xdf\xa3.{0,40}webm/s;
        print "$1\n" while /\x86[\x80-\x9f](V_VP9|A_OPUS)/g;
        my $clusters = () = /\x1f\x43\xb6\x75/g; print "clusters $clusters\n"' "$1"
}
same() {
    if [ "$1" = webm ]; then
        cmp <(shape "$2") <(shape "$3") && [ "$(shape "$2" | wc -l)" -ge 4 ]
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
        echo "$kind: the same$([ "$kind" = webm ] && echo " shape") ($(stat -c %s "$work/windows.$kind") bytes)"
    fi
done
exit $status
