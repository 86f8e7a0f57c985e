#!/usr/bin/env bash
# make_ico.sh OUT PNG...: an icon file of Windows (.ico) holding the square PNGs given,
# each as it is (the PNG form of icon entries Windows reads since Vista).
set -euo pipefail
out=$1
shift
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
{
    le16 0; le16 1; le16 $#  # reserved, an icon, the entries
    offset=$((6 + 16 * $#))
    for png in "$@"; do
        # The width of a PNG: bytes 16 to 19 of its header; 256 is written as 0.
        width=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
        size=$(stat -c %s "$png")
        byte=$((width >= 256 ? 0 : width))
        printf "\\x$(printf %02x $byte)\\x$(printf %02x $byte)\\x00\\x00"  # width, height, colours, reserved
        le16 1; le16 32; le32 "$size"; le32 "$offset"  # planes, bits, size, where
        offset=$((offset + size))
    done
    cat "$@"
} >"$out"
