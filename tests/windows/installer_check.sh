#!/usr/bin/env bash
# installer_check.sh SOURCE WINDOWS_BUILD WORK REFERENCE: the Windows installer and zip
# (scripts/package.sh --windows, from the program of WINDOWS_BUILD) into WORK; the
# installer run silently in a fresh wine prefix, the installed program replaying the demo
# to the trace REFERENCE (this build) writes, and the uninstaller leaving nothing behind.
set -euo pipefail
src=$1 build=$2 work=$3 reference=$4
command -v makensis >/dev/null || { echo "makensis is missing" >&2; exit 77; }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/wine
wine=(bash "$src/tests/windows/wine.sh" "$prefix")
# Waits until every program of the prefix has ended (an installer returns before its
# work when it starts another).
settle() { WINEPREFIX=$prefix wineserver -w; }
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
status=0
fail() {
    echo "$1"
    status=1
}

ROVENDA_WINDOWS_BUILD=$build bash "$src/scripts/package.sh" --windows "$work/package" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; exit 1; }
setup=$(ls "$work"/package/rovenda-*-windows-setup.exe)
zip=$(ls "$work"/package/rovenda-*-windows.zip)
version=$(basename "$zip" -windows.zip)
files=(LICENSE.txt NOTICES.txt README.txt demo.rec rovenda.exe rovenda.ico)
binaries=(rovenda.exe)
# The notices of the libraries linked in, each known by a name its own notice holds.
notices=("Sam Lantinga" "Glenn Randers-Pehrson" "Jean-loup Gailly" "Kai Tietz")
if [ -f "$build/rovenda-video.dll" ]; then
    files+=(rovenda-video.dll)
    binaries+=(rovenda-video.dll)
    notices+=("Fabrice Bellard" "GNU LESSER GENERAL PUBLIC LICENSE" "The WebM Project authors" "Timothy B. Terriberry")
fi
expected=$(printf '%s\n' "$version/" "${files[@]/#/$version/}" | sort | tr '\n' ' ')
listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listed" = "$expected" ] || fail "the zip holds: $listed"
unzip -p "$zip" "$version/NOTICES.txt" >"$work/NOTICES.txt"
for notice in "${notices[@]}"; do
    grep -q -- "$notice" "$work/NOTICES.txt" || fail "NOTICES.txt says nothing of $notice"
done
# Stripped, needing only Windows' own libraries.
for binary in "${binaries[@]}"; do
    unzip -p "$zip" "$version/$binary" >"$work/$binary"
    for dll in $(x86_64-w64-mingw32-objdump -p "$work/$binary" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z'); do
        case $dll in
        advapi32.dll | bcrypt.dll | gdi32.dll | imm32.dll | kernel32.dll | msvcrt.dll | ole32.dll | \
        oleaut32.dll | setupapi.dll | shell32.dll | user32.dll | version.dll | winmm.dll) ;;
        *) fail "$binary needs $dll, which is not Windows' own" ;;
        esac
    done
    symbols=$(x86_64-w64-mingw32-nm "$work/$binary" 2>&1 || true)
    grep -q 'no symbols' <<<"$symbols" || fail "$binary is not stripped"
done
# Of the window subsystem: started from the Start menu, no console window opens with it.
headers=$(x86_64-w64-mingw32-objdump -p "$work/rovenda.exe")
grep -q '^Subsystem.*(Windows GUI)' <<<"$headers" || fail "rovenda.exe is a console program"

"${wine[@]}" cmd /c exit 0
settle
(cd "$prefix/drive_c" && find . | sort) >"$work/before"
"${wine[@]}" "$setup" /S '/D=C:\Rovenda'
settle
installed=$prefix/drive_c/Rovenda
for f in "${files[@]}" uninstall.exe; do
    [ -f "$installed/$f" ] || fail "not installed: $f"
done
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Rovenda.lnk"
[ -f "$menu" ] || fail "no Start menu entry"
"${wine[@]}" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Rovenda' >"$work/entry" 2>&1 ||
    fail "no entry among the installed programs"

"$reference" --headless --replay "$src/docs/demo.rec" --trace "$work/demo.trace"
"${wine[@]}" 'C:\Rovenda\rovenda.exe' --headless --replay 'C:\Rovenda\demo.rec' --trace "$work/installed.trace" ||
    fail "the installed program failed"
cmp "$work/demo.trace" "$work/installed.trace" || fail "the installed program's trace of the demo differs"

"${wine[@]}" 'C:\Rovenda\uninstall.exe' /S
settle
# NSIS's uninstaller runs from a copy of itself in the temporary folder, which goes at the
# next start of Windows (its empty folder stays, as every NSIS uninstaller's does there).
"${wine[@]}" wineboot -r >/dev/null 2>&1
settle
(cd "$prefix/drive_c" && find . | sort) >"$work/after"
left=$(comm -13 "$work/before" "$work/after" | grep -v '^\./users/[^/]*/Temp/~nsu[^/]*\.tmp$' || true)
[ -z "$left" ] || fail "left behind: $left"
for key in 'HKLM\Software\Rovenda' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Rovenda'; do
    if "${wine[@]}" reg query "$key" >/dev/null 2>&1; then fail "left in the registry: $key"; fi
done
[ $status -eq 0 ] && echo "installed, replayed the demo to the same trace, uninstalled without a trace"
exit $status
