#!/usr/bin/env bash
# Runs that cannot have the terminal are refused before the machine starts, with one line
# that names what is missing, and they write nothing: a terminal type that cannot place the
# cursor (TERM=dumb) or that terminfo does not know, and standard input that is not a
# terminal (with --trace, whose file is not even created). Keys typed at a refused run never
# reach the program. Where standard output goes down a pipe but standard error is the
# terminal, the screen is drawn there and the trace streams down the pipe.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"

img="$WORK/disk.img"
truncate -s 1474560 "$img"
cp "$img" "$WORK/pristine.img"

refused() {  # what: the pane shows one line with TEXT and status 2
    local what=$1 text=$2
    e2e_wait_end || { fail "$what: did not end"; return; }
    [ "$(pane_status)" = 2 ] || fail "$what: exit status $(pane_status), not 2"
    local lines
    lines=$(pane_text | grep -c '^disklens: ')
    [ "$lines" = 1 ] || fail "$what: $lines lines from the tool, not 1"
    pane_text | grep -qF -- "$text" || { fail "$what: no '$text'"; pane_text | head -5; }
}

# A terminal that cannot place the cursor, and one terminfo does not know: the keys that
# would format a track (9 and its Enters) go nowhere.
for term in dumb no-such-terminal-type; do
    E2E_TERM=$term E2E_NO_FIRST_CHECK=1
    e2e_start --fast --drive-a "$img"
    if [ $term = dumb ]; then why="cannot place the cursor"; else why="no such terminal type"; fi
    refused "TERM=$term" "TERM=$term: "
    pane_text | grep -qF "$why" || fail "TERM=$term: the line does not say '$why'"
    "${T[@]}" send-keys -t app 9 Enter Enter Enter Enter Enter Enter Enter
    sleep 0.3
    cmp -s "$img" "$WORK/pristine.img" || fail "TERM=$term: the image changed"
    LC_ALL=C grep -q $'\e\\[?1036' "$WORK/pane.log" && fail "TERM=$term: terminal modes sent"
done
E2E_TERM=tmux-256color E2E_NO_FIRST_CHECK=0

# Standard input not a terminal: refused before the machine is built, so no trace file; with
# program arguments (which might only print the usage text) the run goes as far as its first
# wait, and still writes nothing.
for args in "" "/I"; do
    rm -f "$WORK/t.txt"
    echo "the user's own" >"$WORK/log.txt"
    e2e_start_shell "exec \"\$BIN\" --trace t.txt --screen-log log.txt --drive-a disk.img $args </dev/null"
    refused "stdin from /dev/null ${args:-(no arguments)}" "standard input is not a terminal"
    [ -e "$WORK/t.txt" ] && fail "stdin from /dev/null $args: a trace file was written"
    [ "$(cat "$WORK/log.txt")" = "the user's own" ] || fail "stdin from /dev/null $args: the screen log's file changed"
done
# The usage text needs no terminal.
e2e_start_shell "exec \"\$BIN\" x </dev/null"
e2e_wait_end || fail "usage: did not end"
[ "$(pane_status)" = 0 ] || fail "usage: exit status $(pane_status)"
pane_text | grep -q "DISKLENS 5.0" || fail "usage: no usage text"

# Standard output down a pipe, standard error the terminal: the screen on the terminal, the
# trace down the pipe as the run goes.
E2E_ARGS=(--fast)
e2e_start_shell "\"\$BIN\" --fast --trace - | cat >trace.out"
e2e_wait_screen || fail "--trace - | cat: the screen is not on the terminal"
e2e_key 8 8
e2e_key "<Esc>" Escape
"${T[@]}" send-keys -t app M-x
e2e_wait_end || fail "--trace - | cat: Alt-X did not end the tool"
[ "$(pane_status)" = 0 ] || fail "--trace - | cat: exit status $(pane_status)"
grep -q "3F5h" "$WORK/trace.out" || fail "--trace - | cat: no trace down the pipe"
LC_ALL=C grep -q $'\e' "$WORK/trace.out" && fail "--trace - | cat: screen bytes in the pipe"
e2e_terminal_back "--trace - | cat"
e2e_finish
