#!/usr/bin/env bash
# An 80 x 24 terminal shows every screen of 25 rows by leaving out one row (the lowest row that
# repeats the one above it, else the lowest blank row, else by following the cursor); a smaller
# one shows a notice that fits its width and throws the keys typed at it away, Ctrl-C there
# ending the run as an interrupt does; keys pasted in one go all reach the program.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"

# The headless screen as a 24-row terminal shows it (see terminal_view.h); $1 is the rule's
# last resort (from where the cursor is), the row (1-based) to leave out when no row repeats
# and none is blank.
short_want() {
    headless_text >/dev/null
    python3 - "$WORK/screen" "$WORK/attrs" "$1" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read().split("\n")[:25]
attrs = open(sys.argv[2]).read().split("\n")[:25]
rows = list(zip(text, attrs))
out = None
for r in range(24, 0, -1):
    if rows[r] == rows[r - 1]:
        out = r
        break
if out is None:
    for r in range(24, -1, -1):
        t, a = rows[r]
        if t.strip(" \u00a0") == "" and len(set(a[i:i + 2] for i in range(0, 160, 2))) == 1:
            out = r
            break
if out is None:
    out = int(sys.argv[3]) - 1
for r in range(25):
    if r != out:
        print(text[r].rstrip())
PY
}

wait_short() {  # $1: the last-resort row
    local i
    short_want "$1" >"$WORK/want"
    for i in $(seq 1 200); do
        pane_text >"$WORK/got"
        cmp -s "$WORK/want" "$WORK/got" && e2e_settle && return 0
        sleep 0.05
    done
    diff "$WORK/want" "$WORK/got" | head -10
    return 1
}

wait_notice() {
    local i
    for i in $(seq 1 200); do
        pane_text | grep -q "80 x 24" && { e2e_settle; return 0; }
        sleep 0.05
    done
    return 1
}

if ! command -v python3 >/dev/null 2>&1; then
    echo "SKIP: python3 is not installed"
    exit 0
fi

# 80 x 24: the main screen, the editor, and the ID list with its heading and its prompt.
E2E_ROWS=24 E2E_NO_FIRST_CHECK=1
e2e_start --fast
wait_short 25 || fail "80 x 24: main screen"
for k in 8 F8 1 0 2 4 Enter; do "${T[@]}" send-keys -t app "$k"; e2e_settle; done
E2E_KEYS="8<F8>1024<Enter>"
wait_short 25 || fail "80 x 24: editor"
e2e_start --fast
wait_short 25 || fail "80 x 24: main screen, second start"
e2e_settle
"${T[@]}" send-keys -t app 5
# A full screen: the cursor is on the prompt, the heading goes out of view. (The sectors met
# depend on how long the disk turned while the tool waited, so only the layout is compared.)
for i in $(seq 1 200); do
    pane_text | tail -1 | grep -q "SPACE" && break
    sleep 0.05
done
pane_text >"$WORK/ids"
[ "$(wc -l <"$WORK/ids")" = 24 ] || fail "80 x 24: ID list of $(wc -l <"$WORK/ids") rows"
# The first row is the interval to the next ID: 10.91 ms, or 14.49 ms across the index.
head -1 "$WORK/ids" | grep -Eq '^   \[   (10\.91|14\.49)\]' || fail "80 x 24: ID list starts $(head -1 "$WORK/ids")"
[ "$(grep -c '^   \[' "$WORK/ids")" = 23 ] || fail "80 x 24: not 23 IDs"
tail -1 "$WORK/ids" | grep -q "SPACE" || fail "80 x 24: the ID list's prompt is not shown"

# 60 x 20: a notice of at most 60 columns; 9 and Enters typed at it format nothing.
"$BIN" --keys '' --save-a "$WORK/a.img" >/dev/null 2>&1 || fail "no image to work on"
cp "$WORK/a.img" "$WORK/a.orig"
E2E_COLS=60 E2E_ROWS=20
e2e_start --fast --drive-a "$WORK/a.img"
wait_notice || fail "60 x 20: no notice"
pane_text >"$WORK/notice"
tr '\n' ' ' <"$WORK/notice" | grep -q "(this one is 60 x 20)" || fail "60 x 20: notice cut: $(cat "$WORK/notice")"
[ "$(awk '{ if (length($0) > n) n = length($0) } END { print n }' "$WORK/notice")" -le 60 ] ||
    fail "60 x 20: notice wider than the terminal"
for k in 9 Enter Enter Enter Enter y Enter; do "${T[@]}" send-keys -t app "$k"; sleep 0.1; done
sleep 0.3
"${T[@]}" resize-window -t app -x 80 -y 25
E2E_KEYS=""
e2e_wait_screen || fail "60 x 20: keys typed at the notice reached the program"
"${T[@]}" send-keys -t app M-x
e2e_wait_end || fail "Alt-X did not end the tool"
cmp -s "$WORK/a.img" "$WORK/a.orig" || fail "60 x 20: the image changed"

# Ctrl-C at the notice ends the run as SIGINT does.
e2e_start --fast --drive-a "$WORK/a.img"
wait_notice || fail "60 x 20: no notice, second start"
"${T[@]}" send-keys -t app C-c
e2e_wait_end || fail "Ctrl-C at the notice did not end the tool"
[ "$(pane_status)" = 130 ] || fail "Ctrl-C at the notice: exit status $(pane_status), not 130"
e2e_terminal_back "Ctrl-C at the notice"

# A paste into the editor's hex pane: every key of it lands.
E2E_COLS=80 E2E_ROWS=25 E2E_NO_FIRST_CHECK=0
e2e_start --fast
for k in 8 '<F8>' 1 0 2 4 '<Enter>'; do
    case $k in '<F8>') e2e_key "$k" F8 ;; '<Enter>') e2e_key "$k" Enter ;; *) e2e_key "$k" "$k" ;; esac
done
e2e_key DEADBEEF -l DEADBEEF
pane_text | grep -q "0000:  DE AD BE EF 00" || fail "paste: $(pane_text | sed -n 2p)"
e2e_finish
