#!/usr/bin/env bash
# The buffer editor in a real terminal: every editing and moving key it uses, the entry field's
# editing keys, Latin letters typed into the character pane, the whole code page 437 glyph set
# on the screen, the colours, the cursor's place and shape in a field, each screen as the headless run of the same keys leaves it.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"

e2e_start --fast
e2e_key 8 8
e2e_key '<F8>' F8                       # new buffer size: the entry field
# The cursor just after the preset value, as an underline while inserting.
[ "$(pane_cursor)" = "$(pane_after 'New buffer size: 0'),1" ] ||
    fail "field cursor at $(pane_cursor), not after the preset"
[ "$(pane_cursor_style)" = 3 ] || fail "field cursor style $(pane_cursor_style), not underline"
for k in 1 0 2 4; do e2e_key "$k" "$k"; done
e2e_key '<Home>' Home
e2e_key '<Del>' DC
e2e_key 3 3
e2e_key '<End>' End
e2e_key '<Bksp>' BSpace
e2e_key 8 8
e2e_key '<Ins>' IC
[ "$(pane_cursor_style)" = 1 ] || fail "overwrite cursor style $(pane_cursor_style), not block"
e2e_key 4 4
e2e_key '<Enter>' Enter
e2e_key '<F6>' F6                       # 00h-FFh: every glyph in the character pane
e2e_colours
[ "$(pane_cursor | cut -d, -f3)" = 1 ] || fail "no cursor in the editor"
e2e_key '<Tab>' Tab
e2e_key ñ -l ñ
e2e_key á -l á
e2e_key '<Tab>' Tab
e2e_key F F
e2e_key 0 0
# Each move is followed by a hex digit typed where the cursor has gone, so that a wrong move
# shows on the screen.
move() {
    e2e_key "$@"
    e2e_key 7 7
}
for k in Down Down Right Right Up Left End Home; do move "<$k>" "$k"; done
move '<PgDn>' NPage
move '<PgUp>' PPage
move '<C-End>' C-End
move '<C-Home>' C-Home
move '<C-PgDn>' C-NPage
move '<C-PgUp>' C-PPage
# The forms other terminals send (xterm, rxvt), as raw bytes.
move '<End>' -H 1b 5b 46
move '<Home>' -H 1b 4f 48
move '<End>' -H 1b 5b 38 7e
move '<C-End>' -H 1b 5b 31 3b 35 46
move '<C-Home>' -H 1b 5b 37 5e
move '<C-PgDn>' -H 1b 5b 36 3b 35 7e
move '<C-PgUp>' -H 1b 5b 35 5e
move '<Down>' -H 1b 4f 42
# A sequence of no key the tool knows (Shift-Up) types nothing.
e2e_key '' -H 1b 5b 31 3b 32 41
e2e_key 7 7
e2e_key '<Enter>' Enter                 # next section
e2e_key '<F5>' F5
e2e_key '<F1>' F1
e2e_colours
e2e_key '<Esc>' Escape
e2e_key '<F2>' F2                       # undo
# The random fill seeds from the BIOS tick, which runs on real time here: its screen cannot
# match the headless one, only differ from what was there.
before=$(pane_text)
E2E_KEYS+='<F7>'
"${T[@]}" send-keys -t app F7
sleep 0.5
[ "$(pane_text)" != "$before" ] || fail "F7 changed nothing"
e2e_key '<Esc>' Escape                  # back to the main screen
e2e_colours
e2e_finish
