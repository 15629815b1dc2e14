#!/usr/bin/env bash
# ./x run starts the tool in the caller's folder (relative paths mean what was typed) and says
# so in one line only when it has to build first.
top="$(cd "${BASH_SOURCE[0]%/*}/../.." && pwd)"
if [ "$1" != "$top/build/disklens" ]; then
    echo "SKIP: ./x run uses $top/build, this run tests $1"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
cd "$work" || exit 1
"$top/x" run --keys "" --save-a rel.img >"$work/out" 2>"$work/err"
[ -s "$work/rel.img" ] || { echo "FAIL: rel.img not written in the caller's folder"; fails=1; }
[ -e "$top/rel.img" ] && { echo "FAIL: rel.img written in the checkout"; rm -f "$top/rel.img"; fails=1; }
grep -q "building" "$work/err" && { echo "FAIL: a build line with nothing to build"; fails=1; }
[ "$("$top/x" run --version 2>&1)" = "$("$1" --version)" ] || { echo "FAIL: ./x run --version"; fails=1; }
[ $fails = 0 ] && echo ok
exit $fails
