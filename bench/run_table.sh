#!/usr/bin/env bash
# The benchmark table: runs every executable bench/figures/*.sh with the disklens binary and
# the build folder, gathers their rows (figure, goal, min, median, max, peer ratio; tab
# separated) and prints them as one table. BENCH_RUNS sets the repetitions (default 5).
# Usage: bench/run_table.sh [path/to/disklens] [build-dir]; BENCH_FIGURES names another folder
# of figure scripts.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$(realpath "${1:-./build/disklens}")"
build="$(realpath "${2:-$(dirname "$bin")}")"
rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
for f in "${BENCH_FIGURES:-$here/figures}"/*.sh; do
    [ -x "$f" ] || continue
    if ! "$f" "$bin" "$build" >>"$rows"; then
        printf '%s\t-\tfailed\t-\t-\t-\n' "$(basename "$f")" >>"$rows"
    fi
done
echo "runs per figure: ${BENCH_RUNS:-5}; binary: $bin"
echo "peer ratio: our median divided by the peer's median in the same run (below 1: faster)"
# At most 100 columns: the numbers keep their width; the goal and the peer ratio are wrapped
# at 12 and 14 characters where they are longer, the figure's name takes what is left, and
# a cell too long for its column goes on under itself.
awk -F'\t' -v total=100 '
    { for (i = 1; i <= 6; ++i) { c[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
    END {
        split("figure|goal|min|median|max|peer ratio", h, "|")
        for (i = 1; i <= 6; ++i) if (length(h[i]) > w[i]) w[i] = length(h[i])
        room = total - 19 - w[3] - w[4] - w[5]   # 19: the bars and the blanks beside them
        if (w[1] + w[2] + w[6] > room) {
            if (w[2] > 12) w[2] = 12
            if (w[6] > 14) w[6] = 14
            if (w[1] > room - w[2] - w[6]) w[1] = room - w[2] - w[6]
            if (w[1] < 16) w[1] = 16
        }
        line(h, 0); sep = "|"
        for (i = 1; i <= 6; ++i) { s = ""; for (k = 0; k < w[i] + 2; ++k) s = s "-"; sep = sep s "|" }
        print sep
        for (r = 1; r <= NR; ++r) { for (i = 1; i <= 6; ++i) v[i] = c[r, i]; line(v, 1) }
    }
    # Breaks `text` at blanks into pieces of at most `width`; the count of pieces.
    function wrap(text, width, piece,   n, words, k, cur) {
        n = 0; cur = ""
        split(text, words, " ")
        for (k = 1; words[k] != ""; ++k) {
            while (length(words[k]) > width) {
                if (cur != "") { piece[++n] = cur; cur = "" }
                piece[++n] = substr(words[k], 1, width); words[k] = substr(words[k], width + 1)
            }
            if (cur == "") cur = words[k]
            else if (length(cur) + 1 + length(words[k]) <= width) cur = cur " " words[k]
            else { piece[++n] = cur; cur = words[k] }
        }
        if (cur != "" || n == 0) piece[++n] = cur
        return n
    }
    function line(a, body,   i, s, rows, n, row, cell) {
        rows = 1
        for (i = 1; i <= 6; ++i) {
            delete part
            n[i] = wrap(a[i], w[i], part)
            for (row = 1; row <= n[i]; ++row) cell[i, row] = part[row]
            if (n[i] > rows) rows = n[i]
        }
        for (row = 1; row <= rows; ++row) {
            s = "|"
            for (i = 1; i <= 6; ++i)
                s = s sprintf((i >= 3 && i <= 5 && body) ? " %" w[i] "s |" : " %-" w[i] "s |", row <= n[i] ? cell[i, row] : "")
            print s
        }
    }' "$rows"
