#!/usr/bin/env bash
# Whole-run figures: the disklens binary run headless with its own key scripts, as a user
# would run it, each session `runs` times. Virtual time comes from the screen log's last
# time stamp; wall time and peak memory from the process.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bin="$1"
# The key scripts and screen logs live on tmpfs where there is one, as the save figures' files
# do: the figures are the program's, not the disk's under the log.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="${TMPDIR:-/tmp}"
tmp="$(mktemp -d "$shm/disklens-sessions.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

last_t() { grep -o '^--- t=[0-9]*' "$1" | tail -1 | cut -d= -f2; }

# A session run `runs` times: lines "wall_ms peak_kb virtual_ms". Sessions whose peak memory
# no row reports (MEM=0) run with no /usr/bin/time between, so that its start is not timed.
session() {  # name args...
    local name="$1"; shift
    local run=timed
    [ "${MEM:-1}" = 0 ] && run=timed_wall
    for _ in $(seq "$runs"); do
        read -r wall kb < <($run "$bin" "$@" --screen-log "$tmp/$name.log")
        echo "$wall $kb $(last_t "$tmp/$name.log")"
    done >"$tmp/$name.runs"
}
ratio() { awk '$1 > 0 { print $3 / $1 }' "$tmp/$1.runs" | stats "%.0fx"; }
wall_ms() { awk '{ print $1 }' "$tmp/$1.runs" | stats "%.1f ms"; }
peak_mb() { awk '{ print $2 / 1024 }' "$tmp/$1.runs" | stats "%.1f MB"; }

# Format every track of a blank 1.44 MB diskette with the dialog's defaults, each read back
# as a raw track.
keys=""
for c in $(seq 0 79); do
    keys+="3${c}<Enter>"
    for h in 0 1; do keys+="9<Enter><Enter><Enter><Enter><Enter><Enter><Esc><F10><Esc>4"; done
done
printf '%s' "$keys" >"$tmp/format_read.keys"
MEM=0 session format_read --drive-a blank --keys-file "$tmp/format_read.keys"
row "format + raw read of 160 tracks (program keys): virtual/wall" ">= 3000x" "$(ratio format_read)"

# READ ID on every cylinder: 24 READ IDs each, on the built-in 1.44 MB diskette.
keys=""
for c in $(seq 0 79); do keys+="3${c}<Enter>5<Esc>"; done
printf '%s' "$keys" >"$tmp/read_ids.keys"
MEM=0 session read_ids --keys-file "$tmp/read_ids.keys"
row "READ ID session, 24 on each of 80 cylinders: virtual/wall" ">= 5000x" "$(ratio read_ids)"

# Raw reads of all 160 tracks against a real drive's 32 s for reading them.
keys=""
for c in $(seq 0 79); do keys+="3${c}<Enter><F10><Esc>4<F10><Esc>4"; done
printf '%s' "$keys" >"$tmp/raw_read.keys"
MEM=0 session raw_read --keys-file "$tmp/raw_read.keys"
row "raw read of 160 tracks (program keys), wall" "-" "$(wall_ms raw_read)" \
    "$(awk '{ print $1 }' "$tmp/raw_read.runs" | median | awk '{ printf "%.4f (real drive 32 s)", $1 / 32000 }')"

# Start-up to the first screen, with the built-in diskette and with no diskette.
session start --keys ""
session start_none --drive-a none --keys ""
row "start-up to first screen, wall" "<= 1.5x no diskette" "$(wall_ms start)" \
    "$(awk '{ print $1 }' "$tmp/start.runs" | median | awk -v n="$(awk '{ print $1 }' "$tmp/start_none.runs" | median)" \
        '{ printf "%.2f (--drive-a none)", $1 / n }')"
row "start-up with --drive-a none, wall" "-" "$(wall_ms start_none)"
row "peak memory of the start-up" "<= 12.3 MB" "$(peak_mb start)"

# 40 000 editor keys with the screen log written.
awk 'BEGIN { srand(1); split("<Right> <Left> <Down> <Up> <PgDn> <PgUp>", k, " ")
             printf "8"; for (i = 0; i < 40000; ++i) printf "%s", k[int(rand() * 6) + 1]; printf "<Esc>" }' \
    >"$tmp/editor.keys"
session editor --keys-file "$tmp/editor.keys"
row "40000 editor keys with --screen-log: peak memory" "< 32 MB" "$(peak_mb editor)"
row "40000 editor keys with --screen-log, wall" "-" "$(wall_ms editor)"
