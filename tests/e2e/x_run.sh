#!/usr/bin/env bash
# ./x run starts the tool in the caller's folder (relative paths mean what was typed) and says
# so in one line only when it has to build first. A build's progress (the ninja_progress of
# ./x, on a build of its own here) is one line that updates on a terminal and one plain line
# otherwise, what the compiler says shown as it comes.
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

# A build of five steps, one of which warns.
mkdir -p "$work/b"
cat >"$work/b/build.ninja" <<'NINJA'
rule step
  command = sleep 0.05 && touch $out
  description = Building $out
rule warn
  command = echo "warning: a compiler's word" && touch $out
  description = Building $out
build one.o: step
build two.o: step
build three.o: warn
build four.o: step
build all: step one.o two.o three.o four.o
NINJA
{ sed -n '/^ninja_progress() {/,/^}/p' "$top/x"; echo 'ninja_progress "$1"'; } >"$work/progress.sh"
if command -v script >/dev/null 2>&1 && command -v ninja >/dev/null 2>&1; then
    script -qc "bash $work/progress.sh $work/b" /dev/null >"$work/tty" 2>&1 </dev/null
    lines=$(tr -cd '\n' <"$work/tty" | wc -c)
    grep -q $'\r\e\[Kx: building' "$work/tty" || { echo "FAIL: no updating progress line on a terminal"; fails=1; }
    grep -q "warning: a compiler's word" "$work/tty" || { echo "FAIL: the compiler's warning not shown"; fails=1; }
    [ "$lines" -le 2 ] || { echo "FAIL: $lines lines of progress on a terminal"; fails=1; }
    rm -f "$work/b"/*.o "$work/b"/.ninja_*
    bash "$work/progress.sh" "$work/b" >"$work/plain" 2>&1
    [ "$(grep -c building "$work/plain")" = 1 ] || { echo "FAIL: not one plain progress line"; cat "$work/plain"; fails=1; }
    grep -q "warning: a compiler's word" "$work/plain" || { echo "FAIL: the warning not shown off a terminal"; fails=1; }
fi
[ $fails = 0 ] && echo ok
exit $fails
