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
