#!/usr/bin/env bash
# Whole-run timing: a headless session that formats every track of a blank 1.44 MB diskette
# with the format dialog's defaults and reads each one back as a raw track, through the
# program's own keys. Prints wall time and the virtual time the session covered.
# Usage: bench/whole_run.sh [path/to/disklens]
set -euo pipefail
bin="${1:-./build/disklens}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

keys=""
for c in $(seq 0 79); do
    keys+="3${c}<Enter>"
    for h in 0 1; do
        keys+="9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>"  # format with the defaults
        keys+="<F10><Esc>"                                         # read it back raw
        keys+="4"                                                  # other head
    done
done
printf '%s' "$keys" > "$tmp/keys"

start=$(date +%s%N)
"$bin" --drive-a blank --keys-file "$tmp/keys" --screen-log "$tmp/log" --screen-out "$tmp/screen" \
    >/dev/null 2>"$tmp/err" || { echo "whole_run: disklens failed:"; cat "$tmp/err"; exit 1; }
end=$(date +%s%N)

wall_ms=$(( (end - start) / 1000000 ))
virtual_ms=$(grep -o '^--- t=[0-9]*' "$tmp/log" | tail -1 | cut -d= -f2)
formats=$(grep -c 'FORMAT RESULTS: OK' "$tmp/log" || true)
echo "whole run: format + raw read of 160 tracks: ${wall_ms} ms wall, ${virtual_ms} ms virtual," \
     "${formats} screens showing a good format"
if [ "${wall_ms}" -gt 0 ]; then
    echo "whole run: $(( virtual_ms / wall_ms ))x real time"
fi

# ---------------------------------------------------------------------------------------------
# One table of the figures that matter to users, each beside its goal: the benchmarks that give
# them are run again here (quietly, as JSON) and read with awk; the whole run above gives the
# program's own ratio.
bench_bin="$(dirname "$bin")/disklens_bench"
if [ ! -x "$bench_bin" ]; then
    echo "whole_run: $bench_bin is not built; no table" >&2
    exit 0
fi
filter='^(BM_PortAccess|BM_PortAccessFdcStatus|BM_MemoryAccess|BM_TwoSecondTickTimeOut/1012|format_and_read_disk|BM_StartUpToFirstScreen.*|BM_EditorRedrawWithStatus|BM_EditorTerminalBytes.*|BM_TerminalBytes.*)$'
"$bench_bin" --benchmark_filter="$filter" --benchmark_format=json >"$tmp/bench.json" 2>/dev/null \
    || { echo "whole_run: $bench_bin failed" >&2; exit 1; }

# name key -> value, from Google Benchmark's JSON (one key per line).
awk -v program_ratio="$(( wall_ms > 0 ? virtual_ms / wall_ms : 0 ))" '
    /"name":/ { n = $2; gsub(/[",]/, "", n) }
    /": / && n != "" { k = $1; gsub(/[":]/, "", k); v = $2; gsub(/[",]/, "", v); f[n, k] = v }
    function ns(name,   t, u) {   # the real time of a benchmark, in nanoseconds
        t = f[name, "real_time"]; u = f[name, "time_unit"]
        return t * (u == "ms" ? 1e6 : u == "us" ? 1e3 : u == "s" ? 1e9 : 1)
    }
    function row(what, figure, goal) { printf "| %-58s | %14s | %-12s |\n", what, figure, goal }
    function have(name) { return (name SUBSEP "real_time") in f }
    END {
        su = "BM_StartUpToFirstScreen/iterations:30/manual_time"
        printf "\n| %-58s | %14s | %-12s |\n", "measure", "this machine", "goal"
        printf "|%s|%s|%s|\n", "------------------------------------------------------------", "----------------", "--------------"
        row("port access through the seam (port 61h)", sprintf("%.1f ns", ns("BM_PortAccess")), "tens of ns")
        row("port access through the seam (controller status)", sprintf("%.1f ns", ns("BM_PortAccessFdcStatus")), "tens of ns")
        row("memory access through the seam", sprintf("%.1f ns", ns("BM_MemoryAccess")), "")
        row("2-second BIOS-tick time-out (polling 3F4h)", sprintf("%.1f ms", ns("BM_TwoSecondTickTimeOut/1012") / 1e6), "< 20 ms")
        row("format + read 160 tracks, channel calls: virtual/wall", sprintf("%.0fx", f["format_and_read_disk", "virtual_per_wall"]), ">= 1000x")
        row("format + raw read 160 tracks, program keys: virtual/wall", program_ratio "x", ">= 1000x")
        row("start-up to first screen (binary, headless)", sprintf("%.1f ms", ns(su) / 1e6), "< 20 ms")
        row("peak memory of that run", sprintf("%.1f MB", f[su, "peak_rss_mb"]), "< 16 MB")
        row("one editor redraw (rows, status, cursor)", sprintf("%.1f us", ns("BM_EditorRedrawWithStatus") / 1e3), "")
        et = "BM_EditorTerminalBytes/iterations:1"
        if (have(et)) {
            row("terminal bytes per editor cursor move", sprintf("%.1f B", f[et, "editor_move_bytes"]), "< 64 B")
            row("terminal bytes per full editor redraw", sprintf("%.0f B", f[et, "editor_screen_bytes"]), "")
        }
        tb = "BM_TerminalBytes/iterations:50"
        if (have(tb)) {
            row("terminal bytes per cursor move (console level)", sprintf("%.1f B", f[tb, "cursor_move_bytes"]), "< 64 B")
            row("terminal bytes per full redraw (console level)", sprintf("%.0f B", f[tb, "full_redraw_bytes"]), "")
        }
    }' "$tmp/bench.json"
