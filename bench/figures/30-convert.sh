#!/usr/bin/env bash
# Conversions against the peers that do the same, in the same run, on a 1.44 MB FAT image:
# to MFI and back to raw against floptool (mame-tools), raw to IMD and back against dsktrans
# (libdsk-utils).
# Rows without a peer installed show a dash for the ratio.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bin="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
src="${DISKLENS_FIXTURES:-/work/shared/fixtures}/msdos-35-2hd-win10.img"
if [ -r "$src" ]; then cp "$src" "$tmp/in.img"
elif command -v mkfs.fat >/dev/null; then mkfs.fat -C "$tmp/in.img" 1440 >/dev/null
else echo "convert.sh: no 1.44 MB image to convert" >&2; exit 1; fi

walls() {  # name cmd...: `runs` wall times in ms, one a line, into $tmp/name
    local name="$1"; shift
    for _ in $(seq "$runs"); do rm -f "$tmp"/out.*; timed "$@" | awk '{ print $1 }'; done >"$tmp/$name"
}
peer_ratio() {  # ours peer
    [ -s "$tmp/$2" ] && ! grep -q fail "$tmp/$2" || { echo "-"; return; }
    echo "$(median <"$tmp/$1") $(median <"$tmp/$2")" | awk -v p="$3" '{ printf "%.2f (%s)", $1 / $2, p }'
}

walls ours_mfi "$bin" --convert "$tmp/in.img" "$tmp/out.mfi"
command -v floptool >/dev/null && walls peer_mfi floptool flopconvert pc mfi "$tmp/in.img" "$tmp/out.mfi"
row "--convert 1.44 MB raw to MFI, wall" "-" "$(stats "%.1f ms" <"$tmp/ours_mfi")" "$(peer_ratio ours_mfi peer_mfi floptool)"

# MFI to raw: the file written above, back to sectors.
"$bin" --convert "$tmp/in.img" "$tmp/in.mfi" >/dev/null 2>&1
walls ours_mfi_raw "$bin" --convert "$tmp/in.mfi" "$tmp/out.img"
command -v floptool >/dev/null && walls peer_mfi_raw floptool flopconvert mfi pc "$tmp/in.mfi" "$tmp/out.img"
row "--convert 1.44 MB MFI to raw, wall" "-" "$(stats "%.1f ms" <"$tmp/ours_mfi_raw")" "$(peer_ratio ours_mfi_raw peer_mfi_raw floptool)"

round_trip_ours() { "$bin" --convert "$tmp/in.img" "$tmp/out.imd" && "$bin" --convert "$tmp/out.imd" "$tmp/out.img"; }
round_trip_peer() { dsktrans -otype imd "$tmp/in.img" "$tmp/out.imd" && dsktrans -itype imd -otype raw "$tmp/out.imd" "$tmp/out.img"; }
export -f round_trip_ours round_trip_peer 2>/dev/null
export bin tmp
walls ours_imd bash -c round_trip_ours
command -v dsktrans >/dev/null && walls peer_imd bash -c round_trip_peer
row "raw to IMD and back (1.44 MB), wall" "-" "$(stats "%.1f ms" <"$tmp/ours_imd")" "$(peer_ratio ours_imd peer_imd dsktrans)"
