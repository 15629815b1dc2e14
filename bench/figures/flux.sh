#!/usr/bin/env bash
# Flux capture figures: a two-revolution SCP capture of a 1.44 MB disk (made by the gw peer
# from a raw image, about 48 MB) opened in drive A: (start, decode, quit), its --image-info
# report, and the memory that report takes; gw convert of the same file to a raw image is
# the peer figure. Without the peer the capture is our own (one revolution) and the peer
# column says "-". Then the capture converted to a raw image, with its memory beside the
# file's size; with BENCH_BASELINE naming another disklens binary, that one is timed in the
# same loop and the ratio column gives ours divided by its median.
# Usage: bench/figures/flux.sh path/to/disklens [build-dir]
set -euo pipefail
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="${2:-$(dirname "$bin")}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
gw="$top/../shared/peers/gw"
[ -x "$gw" ] || gw="$top/../../shared/peers/gw"  # from a worktree beside the main one
runs="${FLUX_RUNS:-5}"
work="$build/bench-flux"
mkdir -p "$work"

if [ ! -f "$work/disk.img" ]; then
    python3 -c "
import random
r = random.Random(1440)
open('$work/disk.img', 'wb').write(bytes(r.getrandbits(8) for _ in range(1474560)))"
fi
have_gw=0
if "$gw" convert --help >/dev/null 2>&1; then have_gw=1; fi
scp="$work/capture.scp"
if [ ! -f "$scp" ]; then
    if [ "$have_gw" = 1 ]; then
        "$gw" convert --format=ibm.1440 "$work/disk.img" "$scp" >/dev/null 2>&1
    else
        "$bin" --convert "$work/disk.img" "$scp" >/dev/null 2>&1
    fi
fi
mb=$(( $(stat -c %s "$scp") / 1000000 ))

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# min, median, max of the numbers on standard input
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%s\t%s\t%s\n", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
fmt_s() { awk '{ printf "%.2f s\n", $1 / 1000 }'; }

open_ms=(); info_ms=(); rss=()
for _ in $(seq "$runs"); do
    t0=$(now_ms)
    "$bin" --drive-a "$scp" --keys "<Esc>" --screen-out "$work/screen.txt" >/dev/null 2>&1
    t1=$(now_ms)
    /usr/bin/time -f "%M" -o "$work/rss" "$bin" --image-info "$scp" >"$work/info.txt" 2>/dev/null
    t2=$(now_ms)
    open_ms+=($((t1 - t0))); info_ms+=($((t2 - t1))); rss+=($(( $(cat "$work/rss") / 1024 )))
done

peer="-"
if [ "$have_gw" = 1 ]; then
    t0=$(now_ms)
    "$gw" convert --format=ibm.1440 "$scp" "$work/gw-back.img" >/dev/null 2>&1
    t1=$(now_ms)
    gw_ms=$((t1 - t0))
    median_info=$(printf '%s\n' "${info_ms[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    peer=$(awk -v a="$median_info" -v b="$gw_ms" 'BEGIN { printf "%.3f (gw convert %.1f s)", a / b, b / 1000 }')
fi

row() {  # name goal unit-formatter values...
    local name="$1" goal="$2" f="$3" ratio="$4"; shift 4
    IFS=$'\t' read -r lo mid hi < <(printf '%s\n' "$@" | stats)
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$goal" "$($f <<<"$lo")" "$($f <<<"$mid")" "$($f <<<"$hi")" "$ratio"
}
mb_fmt() { awk '{ printf "%d MB\n", $1 }'; }
row "open a ${mb} MB SCP of a 1.44 MB disk in drive A:" "< 1 s" fmt_s "-" "${open_ms[@]}"
row "--image-info of that SCP, every revolution" "< 2 s" fmt_s "$peer" "${info_ms[@]}"
row "memory of --image-info of that SCP" "< 200 MB" mb_fmt "-" "${rss[@]}"

# SCP to a raw image: ours (and the baseline's) in one loop, so that both see the same load.
base="${BENCH_BASELINE:-}"
conv_ms=(); conv_rss=(); base_ms=()
for _ in $(seq "$runs"); do
    rm -f "$work/back.img" "$work/base-back.img"
    t0=$(now_ms)
    /usr/bin/time -f "%M" -o "$work/rss" "$bin" --convert "$scp" "$work/back.img" >/dev/null 2>&1
    t1=$(now_ms)
    conv_ms+=($((t1 - t0))); conv_rss+=($(( $(cat "$work/rss") / 1024 )))
    if [ -n "$base" ]; then
        t0=$(now_ms)
        "$base" --convert "$scp" "$work/base-back.img" >/dev/null 2>&1
        t1=$(now_ms)
        base_ms+=($((t1 - t0)))
    fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio="-"
if [ -n "$base" ]; then
    ratio=$(awk -v a="$(median "${conv_ms[@]}")" -v b="$(median "${base_ms[@]}")" \
        'BEGIN { printf "%.2f (baseline %.2f s)", a / (b ? b : 1), b / 1000 }')
elif [ "$have_gw" = 1 ]; then
    ratio=$(awk -v a="$(median "${conv_ms[@]}")" -v b="$gw_ms" 'BEGIN { printf "%.3f (gw)", a / b }')
fi
row "--convert that SCP to a raw image" "<= 0.10 s" fmt_s "$ratio" "${conv_ms[@]}"
row "memory of that --convert (the file: ${mb} MB)" "<= ${mb} MB" mb_fmt "-" "${conv_rss[@]}"
