#!/usr/bin/env bash
# The keys under terminal types that do not describe tmux's own key sequences: the classic
# TERM=screen (no Ctrl-Home and friends in its description) and a mismatched
# TERM=xterm-256color (Home and End arrive as vt220 sequences it does not list). Every key
# must still reach the program as on a PC.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"

move() {
    e2e_key "$@"
    e2e_key 7 7
}

for term in screen xterm-256color; do
    E2E_TERM=$term
    e2e_start --fast
    e2e_key 8 8
    e2e_key '<F8>' F8
    for k in 1 0 2 4; do e2e_key "$k" "$k"; done
    e2e_key '<Enter>' Enter
    e2e_key '<F6>' F6
    e2e_key '<Tab>' Tab
    e2e_key ñ -l ñ
    e2e_key '<Tab>' Tab
    for k in Down Right End Home; do move "<$k>" "$k"; done
    move '<PgDn>' NPage
    move '<PgUp>' PPage
    move '<C-End>' C-End
    move '<C-Home>' C-Home
    move '<C-PgDn>' C-NPage
    move '<C-PgUp>' C-PPage
    e2e_key '<F1>' F1
    e2e_key '<Esc>' Escape
    e2e_key '<Esc>' Escape
    "${T[@]}" send-keys -t app M-x
    e2e_wait_end || fail "$term: Alt-X did not end the tool"
    [ "$(pane_status)" = 0 ] || fail "$term: exit status $(pane_status)"
    e2e_terminal_back "$term"
done
e2e_finish
