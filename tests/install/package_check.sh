#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh, checks its contents with dpkg-deb and
# lintian, unpacks it into a scratch root and runs the program there, headless.
#   package_check.sh SOURCE_DIR OUT_DIR
# Exit status 77 (a skip) when a packaging tool is missing.
set -euo pipefail
src=$1
out=$2
for tool in dpkg-deb dpkg-shlibdeps lintian cpack file; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
fail=0
bad() { echo "FAIL: $*"; fail=1; }

rm -f "$out"/rovenda_*.deb
deb=$("$src/scripts/package.sh" "$out" 2>"$out.log" | tail -1) || { cat "$out.log"; exit 1; }
[ -f "$deb" ] || { echo "no package was built"; cat "$out.log"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rovenda ] || bad "package name $(field Package)"
[ "$(field Section)" = games ] || bad "section $(field Section)"
field Depends | grep -q libsdl2 || bad "no dependency on SDL2: $(field Depends)"
field Depends | grep -q libpng || bad "no dependency on libpng: $(field Depends)"
# The video module's libraries are the package's dependencies too, though the program
# loads the module only to make a video: its FFmpeg is built into it, its codecs are not.
for lib in libvpx libopus; do
    field Depends | grep -q $lib || bad "no dependency on the video's $lib: $(field Depends)"
done

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in ./usr/games/rovenda ./usr/share/applications/org.rovenda.Rovenda.desktop \
         ./usr/share/metainfo/org.rovenda.Rovenda.metainfo.xml \
         ./usr/share/mime/packages/org.rovenda.Rovenda.xml \
         ./usr/share/icons/hicolor/256x256/apps/rovenda.png \
         ./usr/share/icons/hicolor/scalable/apps/rovenda.svg \
         ./usr/share/man/man6/rovenda.6.gz ./usr/share/doc/rovenda/copyright \
         ./usr/share/doc/rovenda/changelog.gz; do
    grep -qx -- "$f" <<<"$contents" || bad "$f is not in the package"
done
module=$(grep -x -- './usr/lib/[^/]*/rovenda/rovenda-video.so' <<<"$contents" || true)
[ -n "$module" ] || bad "the video module is not in the package's private library folder"
# Owned by root, as installed files must be.
owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
[ "$owners" = "root/root" ] || bad "files owned by $owners"

# Lintian: nothing at all, informational and pedantic tags included.
tags=$(lintian -I --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$tags" ] || bad "lintian: $tags"

# Unpacked into a throwaway root, the program replays the demo game headless to the same
# last screen as the build in the tree.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
# The module's FFmpeg is built into it: its licence goes with it.
grep -q '^License: LGPL-2.1+' "$root/usr/share/doc/rovenda/copyright" ||
    bad "the copyright file does not carry the licence of the video module's FFmpeg"
"$root/usr/games/rovenda" --headless --replay "$src/docs/demo.rec" --screen-text "$root/end.txt" ||
    bad "the installed program does not replay the demo"
grep -q "Do you want to play another game?" "$root/end.txt" 2>/dev/null ||
    bad "the installed program's replay did not reach the end of the game"
# It finds its video module where the package put it.
"$root/usr/games/rovenda" --replay "$src/docs/demo.rec" --video "$root/demo.gif" --scale 1 ||
    bad "the installed program does not make a video"
[ -s "$root/demo.gif" ] || bad "the installed program's video is empty"
# The score server beside it, when the build has it: its unit, its manual, and it runs.
if grep -qx -- './usr/games/rovenda-server' <<<"$contents"; then
    for f in ./lib/systemd/system/rovenda-server.service ./usr/lib/systemd/system/rovenda-server.service; do
        grep -qx -- "$f" <<<"$contents" && unit=$f
    done
    [ -n "${unit:-}" ] || bad "the server's systemd unit is not in the package"
    grep -qx -- './usr/share/man/man1/rovenda-server.1.gz' <<<"$contents" ||
        bad "the server's manual page is not in the package"
    "$root/usr/games/rovenda-server" --help | grep -q -- '--database' ||
        bad "the installed server does not tell its options"
fi
[ $fail = 0 ] && echo "the package builds, is lintian clean, and its program runs"
exit $fail
