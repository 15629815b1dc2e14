#!/usr/bin/env bash
# The recipe of docs/formats.md for spreading a survey over several machines with GNU
# parallel, run on this one machine (-S : is the local one): the lines it gathers are those
# of one survey over the same list, in the same order, also with NUL-separated names.
set -euo pipefail
bin="$1"
if ! command -v parallel >/dev/null; then
    echo "SKIP: GNU parallel is not installed"
    exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/archive/a" "$work/archive/b"
(cd "$work" && "$bin" --keys "" --save-a seed.img --screen-out /dev/null)
for i in $(seq -w 1 40); do
    cp "$work/seed.img" "$work/archive/a/disk$i.img"
    printf '%s' "$i" | dd of="$work/archive/a/disk$i.img" bs=1 seek=39 conv=notrunc status=none
done
printf 'not a disk' >"$work/archive/b/notes.txt"
cp "$work/seed.img" "$work/archive/b/name with space.img"

cd "$work"
find archive -type f | sort >list.txt
# The recipe: blocks of paths to one disklens per machine, the lines kept in the list's order.
set +e
parallel --pipe -N 7 --keep-order -j 1 -S : "$bin" --files-from - --summary --json <list.txt >spread.jsonl
spread=$?
"$bin" --files-from list.txt --summary --json >one.jsonl
one=$?
set -e
status=0
if ! cmp -s spread.jsonl one.jsonl; then
    echo "survey_parallel: the spread survey differs from one survey over the list" >&2
    diff spread.jsonl one.jsonl | head >&2
    status=1
fi
[ "$(wc -l <spread.jsonl)" -eq 42 ] || { echo "survey_parallel: $(wc -l <spread.jsonl) lines of 42" >&2; status=1; }
# An unreadable file fails the job that met it, as it fails one survey.
[ "$spread" -ne 0 ] && [ "$one" -eq 2 ] || { echo "survey_parallel: statuses $spread and $one" >&2; status=1; }

# Names of any kind: NUL-separated.
find archive -type f -print0 | sort -z >list0
parallel --pipe -N 7 --recend '\0' --keep-order -j 1 -S : "$bin" --files-from - -0 --summary --json \
    <list0 >spread0.jsonl || true
cmp -s spread0.jsonl one.jsonl || { echo "survey_parallel: the NUL-separated survey differs" >&2; status=1; }
exit $status
