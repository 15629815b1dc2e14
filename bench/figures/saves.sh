#!/usr/bin/env bash
# Saving and opening flux images, through the program's own keys on a tmpfs folder.
# One FORMAT with its save: a session formatting 1 + N tracks against the same session
# formatting 1 (the first save of a session re-encodes everything and is left out), / N.
# Opening: a headless run to the first screen with a 1.44 MB image in A: and no --type-a, so
# that the drive is fitted from the image's tracks, as users start it.
# The first save of a session: a session formatting 1 track against one formatting none (the
# blocks of the loaded tracks are made on spare cores meanwhile; a headless session reaches
# its first command within milliseconds, a user seldom does); its floor is the same FORMAT and
# save later in a session, the row above.
# Goals: MFI at most 1/20 of the 200 ms one cost before saves kept their blocks; HFE 10 ms;
# the first save as a later one (10 ms); raw 2 ms; opening an MFI 100 ms (the other formats
# have no goal of their own: shown to compare).
# Prints tab-separated rows: figure, goal, min, median, max, peer ratio (none here).
# Usage: bench/figures/saves.sh path/to/disklens [build-dir]   (RUNS=n, N=n to change)
set -euo pipefail
bin="$(realpath "${1:-./build/disklens}")"
runs="${RUNS:-5}"
n="${N:-30}"
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="${TMPDIR:-/tmp}"
tmp="$(mktemp -d "$shm/disklens-saves.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

# The built-in formatted 1.44 MB DOS diskette, saved at the end of an empty session.
for f in mfi hfe imd dmk img; do
    "$bin" --drive-a builtin:1440 --save-a "$tmp/disk.$f" --keys "" >/dev/null 2>&1
done

formats() {  # count: format cylinders 0 .. count-1, head 0, with the dialog's defaults
    local k="" c
    for ((c = 0; c < $1; ++c)); do k+="3${c}<Enter>9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>"; done
    printf '%s' "$k"
}
now_ns() { date +%s%N; }
session_ns() {  # image keys -> wall ns of one headless session on a fresh copy of the image
    cp "$tmp/$1" "$tmp/work.${1##*.}"
    local t0 t1
    t0=$(now_ns)
    "$bin" --drive-a "$tmp/work.${1##*.}" --keys "$2" >/dev/null 2>&1
    t1=$(now_ns)
    echo $((t1 - t0))
}
stats() {  # values (ms, one a line) -> "min<TAB>median<TAB>max"
    sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.1f\t%.1f\t%.1f", v[1], m, v[NR] }'
}
per_format() {  # image -> per-run cost of one format, ms
    local one many i a b
    one="$(formats 1)"
    many="$(formats $((n + 1)))"
    for ((i = 0; i < runs; ++i)); do
        a=$(session_ns "$1" "$one")
        b=$(session_ns "$1" "$many")
        awk -v a="$a" -v b="$b" -v n="$n" 'BEGIN { printf "%.3f\n", (b - a) / n / 1e6 }'
    done
}
first_save() {  # image -> per-run ms of the first FORMAT of a session with its save
    local i a b
    for ((i = 0; i < runs; ++i)); do
        a=$(session_ns "$1" "")
        b=$(session_ns "$1" "$(formats 1)")
        awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }'
    done
}
opening() {  # image -> per-run ms
    local i
    for ((i = 0; i < runs; ++i)); do
        awk -v t="$(session_ns "$1" "")" 'BEGIN { printf "%.3f\n", t / 1e6 }'
    done
}

printf 'one FORMAT with its save, 1.44 MB MFI (ms)\t<= 10\t%s\t-\n' "$(per_format disk.mfi | stats)"
printf 'one FORMAT with its save, 1.44 MB HFE (ms)\t<= 10\t%s\t-\n' "$(per_format disk.hfe | stats)"
printf 'one FORMAT with its save, 1.44 MB raw (ms)\t<= 2\t%s\t-\n' "$(per_format disk.img | stats)"
for f in mfi hfe; do
    printf 'first save of a session, 1.44 MB %s (ms)\t<= 10\t%s\t-\n' "${f^^}" "$(first_save "disk.$f" | stats)"
done
printf 'opening a 1.44 MB MFI, start to first screen (ms)\t<= 100\t%s\t-\n' "$(opening disk.mfi | stats)"
for f in hfe imd dmk img; do
    name=$f; [ "$f" = img ] && name=raw
    printf 'opening a 1.44 MB %s, start to first screen (ms)\t-\t%s\t-\n' "${name^^}" "$(opening "disk.$f" | stats)"
done
