#!/usr/bin/env bash
# The main screen in a real terminal: text and colours as the headless run leaves them, the
# cursor hidden, command keys with their pop-ups, and the terminal given back at the end.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"

e2e_start --fast
e2e_colours
[ "$(pane_cursor | cut -d, -f3)" = 0 ] || fail "cursor shown on the main screen"
e2e_key 4 4                     # other head: the status line changes
e2e_key a a                     # FM
e2e_key '<F1>' F1               # help screen
e2e_colours
e2e_key '<Esc>' Escape
e2e_key '<F10>' F10             # raw track read and its results
e2e_colours
e2e_key '<Esc>' Escape
"${T[@]}" send-keys -t app C-c  # Ctrl-C is a key (of no command), not an interrupt
e2e_key 4 4
[ -z "$(pane_status)" ] || fail "Ctrl-C ended the tool"
e2e_key '<Esc>' Escape          # exit question
e2e_key n n                     # stay
"${T[@]}" send-keys -t app M-x  # Alt-X: quit at once
e2e_wait_end || fail "Alt-X did not end the tool"
[ "$(pane_status)" = 0 ] || fail "exit status $(pane_status)"
e2e_terminal_back "Alt-X"

# The monochrome text mode, and a screen of 50 rows (the tool uses its first 25): the same
# text.
for mode in "--video 7" "--rows 50"; do
    # shellcheck disable=SC2086
    e2e_start --fast $mode
    e2e_key 4 4
    e2e_key '<F1>' F1
done
e2e_finish
