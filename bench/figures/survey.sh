#!/usr/bin/env bash
# Survey figures: `--image-info FOLDER --summary` over 1000 raw 1.44 MB images, with the
# files in the page cache (warm) and with their pages dropped first (cold). Rows as the
# benchmark table takes them: figure, goal, min, median, max, peer ratio (none here).
# $1: the disklens binary; $2: the build folder (the images are made under it).
set -euo pipefail
bin="$(realpath "$1")"
dir="${2:-build}/survey-bench"
count=1000
warm_runs=5
cold_runs=3

if [ "$(find "$dir" -name '*.img' 2>/dev/null | wc -l)" -ne "$count" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    ( cd "$dir" && "$bin" --keys "" --save-a seed.img --screen-out /dev/null )
    # Each image its own file with its own boot sector serial number, so that no two share pages.
    for i in $(seq -w 1 $count); do
        cp "$dir/seed.img" "$dir/disk$i.img"
        printf '%s' "$i" | dd of="$dir/disk$i.img" bs=1 seek=39 conv=notrunc status=none
    done
    rm "$dir/seed.img"
fi

# The page cache emptied for the images: the whole cache when allowed, else each file's pages.
drop_pages() {
    sync
    if true; then  # only these files: the other users of the machine keep their cache
        python3 - "$dir" <<'PY'
import os, sys
for name in os.listdir(sys.argv[1]):
    fd = os.open(os.path.join(sys.argv[1], name), os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
PY
    fi
}

times="$(mktemp)"

one_run() {   # wall seconds of one survey, after checking that every image got its line
    local lines
    lines=$(/usr/bin/time -f '%e %U %S' -o "$times" "$bin" --image-info "$dir" --summary | grep -c ', standard$')
    [ "$lines" -eq "$count" ] || { echo "survey.sh: $lines of $count images standard" >&2; exit 1; }
    awk '{print $1; print $2 + $3 > "/dev/stderr"}' "$times"
}

stats() {   # min median max of the numbers on standard input, 3 decimals
    sort -g | awk '{v[NR]=$1} END {printf "%.3f\t%.3f\t%.3f", v[1], v[int((NR+1)/2)], v[NR]}'
}

cpu="$(mktemp)"
trap 'rm -f "$times" "$cpu"' EXIT
one_run >/dev/null 2>&1  # fills the cache
# The processor time of all threads beside the wall time: on a machine shared with other
# work the wall time grows with the load, the processor time much less.
warm=$(for _ in $(seq $warm_runs); do one_run; done 2>"$cpu" | stats)
warm_cpu=$(stats < "$cpu")
cold=$(for _ in $(seq $cold_runs); do drop_pages; one_run; done 2>/dev/null | stats)
printf 'survey of %d 1.44 MB raw images, warm cache (s)\t< 2\t%s\t-\n' "$count" "$warm"
printf 'survey of %d 1.44 MB raw images, cold cache (s)\t-\t%s\t-\n' "$count" "$cold"
printf 'survey of %d 1.44 MB raw images, warm, processor time of all cores (s)\t-\t%s\t-\n' "$count" "$warm_cpu"

# 30 links to the flux figures' SCP capture (bench/figures/flux.sh makes it) in one folder:
# the peak memory the survey takes under its default budget, and its time; with
# BENCH_BASELINE naming another disklens binary, that one's peak in the same loop.
scp="${2:-build}/bench-flux/capture.scp"
if [ -f "$scp" ]; then
    links="${2:-build}/survey-flux"
    mkdir -p "$links"
    for i in $(seq -w 1 30); do ln -sf "$(realpath "$scp")" "$links/capture$i.scp"; done
    peak=(); wall=(); base_peak=()
    for _ in $(seq 3); do
        /usr/bin/time -f '%M %e' -o "$times" "$bin" --image-info "$links" --summary >/dev/null
        read -r kb s <"$times"
        peak+=($((kb / 1024))); wall+=("$s")
        if [ -n "${BENCH_BASELINE:-}" ]; then
            /usr/bin/time -f '%M' -o "$times" "$BENCH_BASELINE" --image-info "$links" --summary >/dev/null
            base_peak+=($(( $(cat "$times") / 1024 )))
        fi
    done
    ratio=-
    if [ -n "${BENCH_BASELINE:-}" ]; then
        ratio=$(printf '%s\n' "${base_peak[@]}" | sort -n | awk '{v[NR]=$1} END {printf "baseline %d MB", v[int((NR+1)/2)]}')
    fi
    printf 'survey of 30 links to a 48 MB SCP capture, peak memory (MB)\t< 512\t%s\t%s\n' \
        "$(printf '%s\n' "${peak[@]}" | stats)" "$ratio"
    printf 'survey of 30 links to a 48 MB SCP capture (s)\t-\t%s\t-\n' "$(printf '%s\n' "${wall[@]}" | stats)"
fi
