#!/usr/bin/env bash
# Figures of the machine's own costs, from Google Benchmark entries of disklens_bench (calls
# into the platform, not runs of the program): port and memory accesses, the 2-second
# status time-out, the controller driven by its ports, the editor's redraw, terminal bytes.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bin="$1" build="$2"
[ -x "$build/disklens_bench" ] || { echo "machine.sh: $build/disklens_bench is not built" >&2; exit 1; }
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
gbench "$build" '^(BM_PortAccess|BM_PortAccessFdcStatus|BM_MemoryAccess|BM_TwoSecondTickTimeOut/.*|format_and_read_disk|BM_EditorDataRows|BM_EditorRedrawWithStatus|BM_EditorTerminalBytes.*|BM_TerminalBytes.*)$' >"$out"

ns() { pick "$out" "$1" | stats "%.1f ns"; }
row "port access through the seam (port 61h)" "tens of ns" "$(ns BM_PortAccess)"
row "port access through the seam (controller status)" "tens of ns" "$(ns BM_PortAccessFdcStatus)"
row "memory access through the seam" "-" "$(ns BM_MemoryAccess)"
row "2-second status time-out (polling 3F4h), wall" "< 5 ms" \
    "$(pick "$out" BM_TwoSecondTickTimeOut/1012 | awk '{ print $1 / 1e6 }' | stats "%.2f ms")"
row "2-second time-out polling port 300h (nothing there), wall" "-" \
    "$(pick "$out" BM_TwoSecondTickTimeOut/768 | awk '{ print $1 / 1e6 }' | stats "%.2f ms")"
row "format + read 160 tracks by controller ports: virtual/wall" "-" \
    "$(pick "$out" format_and_read_disk virtual_per_wall | stats "%.0fx")"
row "editor_draw_rows (the 16 data rows), wall" "< 3 us" \
    "$(pick "$out" BM_EditorDataRows | awk '{ print $1 / 1e3 }' | stats "%.2f us")"
row "editor redraw with status line and cursor, wall" "-" \
    "$(pick "$out" BM_EditorRedrawWithStatus | awk '{ print $1 / 1e3 }' | stats "%.2f us")"
et=BM_EditorTerminalBytes/iterations:1
tb=BM_TerminalBytes/iterations:50
if [ -n "$(pick "$out" "$et")" ]; then
    row "terminal bytes per editor cursor move" "< 64 B" "$(pick "$out" "$et" editor_move_bytes | stats "%.1f B")"
    row "terminal bytes per full editor redraw" "-" "$(pick "$out" "$et" editor_screen_bytes | stats "%.0f B")"
fi
if [ -n "$(pick "$out" "$tb")" ]; then
    row "terminal bytes per cursor move (console level)" "< 64 B" "$(pick "$out" "$tb" cursor_move_bytes | stats "%.1f B")"
    row "terminal bytes per full redraw (console level)" "-" "$(pick "$out" "$tb" full_redraw_bytes | stats "%.0f B")"
fi
