#!/usr/bin/env bash
# A terminal made smaller than 80 x 25 shows a notice until it is big enough again, and then
# the screen as before; keys typed meanwhile are thrown away. A terminal of 8 colours
# (TERM=screen) shows the same text, and no character in its own background colour, bold or
# not (bold is a heavier face, not a brighter colour, on many terminals): the title frame's
# light green on green among them.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"

e2e_start --fast
e2e_key 4 4
"${T[@]}" resize-window -t app -x 70 -y 20
sleep 0.5
pane_text | grep -q "80 x 24" || fail "no notice in a 70 x 20 terminal"
"${T[@]}" send-keys -t app 4                 # typed while too small: thrown away
sleep 0.3
"${T[@]}" resize-window -t app -x 80 -y 25
e2e_wait_screen || fail "screen not back after the resize"
e2e_colours
"${T[@]}" resize-window -t app -x 100 -y 30  # bigger is fine too
sleep 0.5
pane_text | head -25 | cmp -s - <(headless_text) || fail "screen differs in a 100 x 30 terminal"
"${T[@]}" resize-window -t app -x 80 -y 25

E2E_TERM=screen
e2e_start --fast
"${T[@]}" capture-pane -p -e -N -t app >"$WORK/sgr8-main"
e2e_key 8 8
e2e_key '<F8>' F8
for k in 5 1 2; do e2e_key "$k" "$k"; done
e2e_key '<Enter>' Enter
e2e_key '<F6>' F6
if command -v python3 >/dev/null 2>&1; then
    "${T[@]}" capture-pane -p -e -N -t app >"$WORK/sgr8"
    python3 - "$WORK/sgr8-main" "$WORK/sgr8" <<'PY' || fail "8 colours: characters in their own background colour"
import re, sys
bad = 0
fg, bg, bold = 7, 0, False
lines = []
for name in sys.argv[1:]:
    lines += open(name, encoding="utf-8").read().split("\n")[:25]
for row, line in enumerate(lines):
    i = 0
    while i < len(line):
        m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
        if m:
            for c in [int(c) if c else 0 for c in m.group(1).split(";")]:
                if c == 0: fg, bg, bold = 7, 0, False
                elif c == 1: bold = True
                elif c == 22: bold = False
                elif 30 <= c <= 37: fg = c - 30
                elif 40 <= c <= 47: bg = c - 40
                elif c == 39: fg = 7
                elif c == 49: bg = 0
                elif c >= 90: bad += 1   # beyond what this terminal has
            i += m.end()
            continue
        if line[i] not in " \u00a0\u2588" and fg == bg:
            bad += 1
            print("row %d col %d %r: colour %d on %d" % (row + 1, i, line[i], fg, bg))
        i += 1
sys.exit(1 if bad else 0)
PY
fi
e2e_finish
