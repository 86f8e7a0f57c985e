#!/usr/bin/env bash
# Installs the build into a scratch prefix with `cmake --install` and checks what lands
# there: the layout, the menu entry, the metainfo, the icons and the manual page.
#   install_check.sh BUILD_DIR SOURCE_DIR
# Exit status 77 (a skip) when a checking tool is missing.
set -euo pipefail
build=$1
src=$2
for tool in desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

id=org.rovenda.Rovenda
expected=(
    bin/rovenda
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/mime/packages/$id.xml
    share/icons/hicolor/scalable/apps/rovenda.svg
    share/man/man6/rovenda.6.gz
    share/doc/rovenda/copyright
    share/doc/rovenda/changelog.gz
    share/doc/rovenda/README.md
    share/doc/rovenda/manual.md
    share/doc/rovenda/recordings.md
)
if [ -x "$build/rovenda-server" ]; then
    expected+=(bin/rovenda-server share/man/man1/rovenda-server.1.gz
               lib/systemd/system/rovenda-server.service share/doc/rovenda/server.md
               share/lintian/overrides/rovenda)
fi
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/rovenda.png")
done
# The video module, where the build makes videos: in the private library folder.
if [ -f "$build/rovenda-video.so" ]; then
    libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
    expected+=("${libdir:-lib}/rovenda/rovenda-video.so")
fi
for f in "${expected[@]}"; do [ -f "$prefix/$f" ] || bad "$f was not installed"; done
[ -x "$prefix/bin/rovenda" ] || bad "bin/rovenda is not executable"
# Nothing beyond the list.
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort |
        comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || bad "unexpected files installed: $extra"

# Each icon is a PNG of the size its folder names.
for size in 16 22 24 32 48 64 128 256; do
    f=$prefix/share/icons/hicolor/${size}x${size}/apps/rovenda.png
    [ -f "$f" ] || continue
    dims=$(od -An -tu1 -j16 -N8 "$f" | awk '{ printf "%d %d", $3 * 256 + $4, $7 * 256 + $8 }')
    [ "$dims" = "$size $size" ] || bad "the ${size}px icon is $dims"
done

desktop=$prefix/share/applications/$id.desktop
desktop-file-validate "$desktop" || bad "desktop-file-validate refuses $id.desktop"
grep -qx 'Categories=Game;ArcadeGame;' "$desktop" || bad "the menu entry is not in Game;ArcadeGame;"
grep -qx 'Icon=rovenda' "$desktop" || bad "the menu entry names another icon"
grep -qx 'Exec=rovenda %f' "$desktop" || bad "the menu entry starts another program, or takes no file"
grep -qx 'MimeType=application/x-rovenda-recording;' "$desktop" || bad "the menu entry opens no recording"

# A file whose first line is a recording's is of the recording type, whatever its name;
# another .rec is not.
if command -v update-mime-database >/dev/null && command -v gio >/dev/null; then
    XDG_DATA_DIRS=$prefix/share:/usr/share update-mime-database "$prefix/share/mime" || bad "update-mime-database refuses $id.xml"
    printf 'rovenda-recording 1\ntime 12:00:07\nend 3\n' >"$work/game.rec"
    cp "$work/game.rec" "$work/game"
    printf 'something else\n' >"$work/other.rec"
    typeOf() {
        XDG_DATA_DIRS=$prefix/share:/usr/share XDG_DATA_HOME=$work/none \
            gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
    }
    for f in game.rec game; do
        [ "$(typeOf "$work/$f")" = application/x-rovenda-recording ] ||
            bad "$f is of the type $(typeOf "$work/$f"), not a recording's"
    done
    [ "$(typeOf "$work/other.rec")" != application/x-rovenda-recording ] ||
        bad "a .rec that is no recording is taken for one"
else
    echo "update-mime-database or gio is not installed: the recording type is not checked"
fi

metainfo=$prefix/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || bad "appstreamcli refuses the metainfo"
grep -q '<launchable type="desktop-id">'"$id"'.desktop</launchable>' "$metainfo" ||
    bad "the metainfo does not launch the menu entry"
grep -q '<screenshot type="default">' "$metainfo" || bad "the metainfo has no screenshot"

# The manual page renders without a warning, with its sections and every option of --help.
page=$work/page.txt
MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$prefix/share/man/man6/rovenda.6.gz" \
    >"$page" 2>"$work/man.err" || bad "man cannot render the page"
[ ! -s "$work/man.err" ] || bad "man warns: $(cat "$work/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES "EXIT STATUS" EXAMPLES; do
    grep -q "^$section\$" "$page" || bad "the manual page has no $section section"
done
for option in $("$prefix/bin/rovenda" --help | grep -oE -- '^ +--[a-z-]+' | sort -u); do
    grep -q -- "$option" "$page" || bad "the manual page does not tell of $option"
done
for status in 0 1 2 3 4 130; do
    grep -Eq "^ {7}([0-9]+, )*$status(,| |$)" "$page" || bad "the manual page does not explain exit status $status"
done

# The installed program runs.
"$prefix/bin/rovenda" --version | grep -q '^rovenda ' || bad "the installed program does not run"
[ $fail = 0 ] && echo "install layout, menu entry, metainfo, icons and manual page: all good"
exit $fail
