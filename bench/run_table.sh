#!/usr/bin/env bash
# The benchmark table: runs every executable bench/figures/*.sh with the disklens binary and
# the build folder, gathers their rows (figure, goal, min, median, max, peer ratio; tab
# separated) and prints them as one table. BENCH_RUNS sets the repetitions (default 5).
# Usage: bench/run_table.sh [path/to/disklens] [build-dir]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$(realpath "${1:-./build/disklens}")"
build="$(realpath "${2:-$(dirname "$bin")}")"
rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
for f in "$here"/figures/*.sh; do
    [ -x "$f" ] || continue
    if ! "$f" "$bin" "$build" >>"$rows"; then
        printf '%s\t-\tfailed\t-\t-\t-\n' "$(basename "$f")" >>"$rows"
    fi
done
echo "runs per figure: ${BENCH_RUNS:-5}; binary: $bin"
echo "peer ratio: our median divided by the peer's median in the same run (below 1: faster)"
awk -F'\t' '
    { for (i = 1; i <= 6; ++i) { c[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
    END {
        split("figure|goal|min|median|max|peer ratio", h, "|")
        for (i = 1; i <= 6; ++i) if (length(h[i]) > w[i]) w[i] = length(h[i])
        line(h, 0); sep = "|"
        for (i = 1; i <= 6; ++i) { s = ""; for (k = 0; k < w[i] + 2; ++k) s = s "-"; sep = sep s "|" }
        print sep
        for (r = 1; r <= NR; ++r) { for (i = 1; i <= 6; ++i) v[i] = c[r, i]; line(v, 1) }
    }
    function line(a, body,   i, s) {
        s = "|"
        for (i = 1; i <= 6; ++i)
            s = s sprintf((i >= 3 && body) ? " %" w[i] "s |" : " %-" w[i] "s |", a[i])
        print s
    }' "$rows"
