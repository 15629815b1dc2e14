# Helpers the figure scripts source (not a figure script itself: not executable).
# Each figure script prints rows: figure<TAB>goal<TAB>min<TAB>median<TAB>max<TAB>peer-ratio-or-dash.

runs="${BENCH_RUNS:-5}"   # repetitions of every measurement

# min, median and max of the numbers on standard input, with `fmt` (printf) applied to each.
stats() {  # fmt
    sort -g | awk -v fmt="$1" '{ v[NR] = $1 }
        END {
            if (NR == 0) { print "-\t-\t-"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf fmt "\t" fmt "\t" fmt "\n", v[1], m, v[NR]
        }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

row() {  # figure goal "min<TAB>median<TAB>max" peer
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "${4:--}"
}

# Runs a command, printing its wall time in ms (3 decimals) and its peak memory in KB. The
# clock is the shell's own: a `date` process around the command would add a millisecond or
# two to every interval.
timed() {  # cmd...
    local t0 t1 mem
    mem="$(mktemp)"
    t0=${EPOCHREALTIME/./}  # microseconds, read without starting a process
    /usr/bin/time -f '%M' -o "$mem" "$@" >/dev/null 2>&1 || { rm -f "$mem"; echo "fail fail"; return 1; }
    t1=${EPOCHREALTIME/./}
    echo "$(( t1 - t0 ))e-3 $(tail -1 "$mem")" | awk '{ printf "%.3f %d\n", $1, $2 }'
    rm -f "$mem"
}

# The same without the peak memory: the command runs straight from the shell, with no
# /usr/bin/time process between (prints "wall_ms 0").
timed_wall() {  # cmd...
    local t0 t1
    t0=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 || { echo "fail fail"; return 1; }
    t1=${EPOCHREALTIME/./}
    echo "$(( t1 - t0 ))e-3" | awk '{ printf "%.3f 0\n", $1 }'
}

# Google Benchmark entries of disklens_bench, run `runs` times: prints one line per run and
# benchmark, "name<TAB>real time in ns<TAB>counter=value...".
gbench() {  # build_dir filter
    "$1/disklens_bench" --benchmark_filter="$2" --benchmark_repetitions="$runs" \
        --benchmark_report_aggregates_only=false --benchmark_format=json 2>/dev/null |
    awk '
        /"name":/ { flush(); n = $2; gsub(/[",]/, "", n); extra = "" }
        /"run_type":/ { rt = $2; gsub(/[",]/, "", rt) }
        /"real_time":/ { t = $2; gsub(/,/, "", t) }
        /"time_unit":/ { u = $2; gsub(/[",]/, "", u) }
        /": / && !/"(name|run_name|run_type|real_time|cpu_time|time_unit|family_index|per_family_instance_index|repetitions|repetition_index|threads|iterations|aggregate_name|aggregate_unit)"/ && n != "" {
            k = $1; gsub(/[":]/, "", k); v = $2; gsub(/[",]/, "", v); extra = extra "\t" k "=" v }
        function flush() {
            if (n != "" && rt == "iteration") {
                s = (u == "ms") ? 1e6 : (u == "us") ? 1e3 : (u == "s") ? 1e9 : 1
                printf "%s\t%.6g%s\n", n, t * s, extra
            }
            n = ""
        }
        END { flush() }'
}

# The values of one benchmark from gbench output: its time (ns) or one of its counters.
pick() {  # file name [counter]
    awk -F'\t' -v n="$2" -v c="${3:-}" '$1 == n {
        if (c == "") { print $2; next }
        for (i = 3; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == c) print kv[2] } }' "$1"
}
