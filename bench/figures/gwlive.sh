#!/usr/bin/env bash
# The live flux reader: a 1.44 MB disk in the simulated reader (tests/support/gw_sim.py),
# turning in real time (each read takes the revolutions it asks for). The figure is what the
# session adds to the reader's own read time between a seek to a new cylinder and the first
# READ ID answer there: a run that seeks to cylinder 40 and reads IDs, less a run that only
# starts, less the time the simulator took for the reads of that cylinder (the program's
# commands there select both sides, so both are read).
# Usage: bench/figures/gwlive.sh path/to/disklens [build-dir]
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="${2:-$(dirname "$bin")}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ -x /usr/bin/python3 ] || { row "live reader: seek to first READ ID answer, beyond the reader's read" "< 20 ms" "-	-	-"; exit 0; }
work="$(mktemp -d "${TMPDIR:-/tmp}/disklens-gwlive.XXXXXX")"
trap 'exec 3>&-; wait 2>/dev/null; rm -rf "$work"' EXIT
python3 -c "
import random
r = random.Random(1440)
open('$work/disk.img', 'wb').write(bytes(r.getrandbits(8) for _ in range(1474560)))"
"$bin" --convert "$work/disk.img" "$work/disk.scp" >/dev/null 2>&1

# The simulator: told through a pipe held open on fd 3, answering on a file.
mkfifo "$work/ctl"
/usr/bin/python3 "$top/tests/support/gw_sim.py" --realtime "$work/disk.scp" "$work/ttyACM0" <"$work/ctl" >"$work/sim.out" 2>/dev/null &
exec 3>"$work/ctl"
for _ in $(seq 300); do grep -q ready "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
read_ms() {
    local before
    before=$(wc -l <"$work/sim.out")
    echo stats >&3
    for _ in $(seq 100); do [ "$(wc -l <"$work/sim.out")" -gt "$before" ] && break; sleep 0.02; done
    tail -1 "$work/sim.out" | grep -o ' read_us [0-9]*' | awk '{ printf "%.3f\n", $2 / 1000 }'
}
for _ in $(seq "$runs"); do
    r0=$(read_ms)
    read -r start _ < <(timed_wall "$bin" --drive-a "gw:$work/ttyACM0" --keys "")
    r1=$(read_ms)
    read -r seek _ < <(timed_wall "$bin" --drive-a "gw:$work/ttyACM0" --keys "340<Enter>5<Esc>")
    r2=$(read_ms)
    # The reads the seek run made beyond those of a start.
    echo "$start $seek $(awk -v a="$r0" -v b="$r1" -v c="$r2" 'BEGIN { print (c - b) - (b - a) }')"
done >"$work/runs"
row "live reader: seek to first READ ID answer, beyond the reader's read" "< 20 ms" \
    "$(awk '{ print $2 - $1 - $3 }' "$work/runs" | stats "%.1f ms")"
row "live reader: the simulated reader's own reads there (3 revolutions a side)" "-" \
    "$(awk '{ print $3 }' "$work/runs" | stats "%.0f ms")"
