#!/usr/bin/env bash
# The screens pasted into README.md are what the tool shows: its first fenced block is the
# main screen, its second the READ ID list of key 5, both on the built-in 1.44 MB diskette.
# Also every picture the README and the docs refer to exists.
set -euo pipefail
bin="$1"
top="$(cd "${BASH_SOURCE[0]%/*}/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# The n-th fenced block of a Markdown file.
block() {
    awk -v want="$2" '/^```/ { inside = !inside; if (inside) n++; next } inside && n == want' "$1"
}

check_screen() {  # block-number keys what
    "$bin" --keys "$2" --screen-out "$work/screen.txt" </dev/null
    sed 's/ *$//' "$work/screen.txt" >"$work/want.txt"
    block "$top/README.md" "$1" >"$work/doc.txt"
    if ! diff -u "$work/want.txt" "$work/doc.txt" >"$work/diff.txt"; then
        echo "README.md: the $3 is not what the tool shows:" >&2
        cat "$work/diff.txt" >&2
        status=1
    fi
}

check_screen 1 "" "main screen"
check_screen 2 "5" "READ ID list"

for doc in "$top/README.md" "$top"/docs/*.md; do
    dir="$(dirname "$doc")"
    while read -r picture; do
        [ -f "$dir/$picture" ] || { echo "${doc#"$top"/}: missing picture $picture" >&2; status=1; }
    done < <(grep -o '](\(docs/\)\?images/[^)]*\.png)' "$doc" | sed 's/^](//; s/)$//')
done
exit $status
