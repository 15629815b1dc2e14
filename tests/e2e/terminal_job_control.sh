#!/usr/bin/env bash
# Job control in an interactive shell: Ctrl-Z gives the terminal back (main screen, cursor
# shown) and stops the tool as a job; `fg` resumes it and the whole screen is drawn again,
# keys working as before. A SIGSTOP and SIGCONT from outside get the screen drawn again too.
# --screen-log in a terminal run logs the screens the program waited on, as a headless run
# of the same keys does.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"
if ! command -v bash >/dev/null 2>&1; then
    echo "SKIP: no bash for job control"
    exit 0
fi

state() { awk '{print $3}' "/proc/$APP_PID/stat" 2>/dev/null; }
wait_state() {  # up to 5 s for the tool's process state to be $1
    local i
    for i in $(seq 1 100); do
        [ "$(state)" = "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

E2E_ARGS=(--fast)
E2E_KEYS=""
"${T[@]}" kill-server >/dev/null 2>&1
"${T[@]}" new-session -d -s idle -x 80 -y 25 "sleep 3600"
"${T[@]}" set-option -g default-terminal tmux-256color
"${T[@]}" new-session -d -s app -x 80 -y 25 \
    "cd $(printf '%q' "$WORK") && env -i PATH=/usr/bin:/bin HOME=$WORK TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
sleep 0.3
# The tool under `sh -c ... exec`, so that its process id is known.
"${T[@]}" send-keys -t app -l "sh -c 'echo \$\$ >pid; exec \"\$0\" --fast --screen-log term.log' $(printf '%q' "$BIN")"
"${T[@]}" send-keys -t app Enter
for i in $(seq 1 100); do [ -s "$WORK/pid" ] && break; sleep 0.02; done
APP_PID=$(cat "$WORK/pid")
e2e_wait_screen || fail "first screen differs"
e2e_key 8 8

# Ctrl-Z: the shell's prompt on the normal screen, the tool stopped.
"${T[@]}" send-keys -t app C-z
wait_state T || fail "Ctrl-Z did not stop the tool (state $(state))"
sleep 0.2
e2e_terminal_back "Ctrl-Z"
pane_text | grep -q "Stopped" || fail "Ctrl-Z: the shell does not show the job stopped"
# fg: the editor screen comes back whole, and keys work.
"${T[@]}" send-keys -t app -l "fg"
"${T[@]}" send-keys -t app Enter
e2e_wait_screen || fail "fg: the screen was not drawn again"
e2e_key '<Esc>' Escape

e2e_key 4 4

"${T[@]}" send-keys -t app M-x
for i in $(seq 1 100); do [ -d "/proc/$APP_PID" ] || break; sleep 0.05; done
[ -d "/proc/$APP_PID" ] && fail "Alt-X did not end the tool"

# The screen log: each screen the program waited on for a key, the last the final screen.
grep -q '^--- t=[0-9]* key$' "$WORK/term.log" || fail "--screen-log: no key waits logged in a terminal run"
"$BIN" --fast --keys "$E2E_KEYS" --screen-log "$WORK/headless.log" --screen-out /dev/null
first() { sed -n '2,26p' "$1"; }
cmp -s <(first "$WORK/term.log") <(first "$WORK/headless.log") || fail "--screen-log: the first screen differs"
for s in "Recalibrate drives" "Side 1"; do
    grep -q "$s" "$WORK/term.log" || fail "--screen-log: no screen with '$s'"
done

# Stopped and continued from outside, with no shell taking the terminal meanwhile: the
# screen, cleared behind the tool's back, is drawn again.
e2e_start --fast
e2e_key 8 8
kill -STOP "$APP_PID"
wait_state T || fail "SIGSTOP did not stop the tool"
printf '\033[H\033[2J' >"$("${T[@]}" display -p -t app '#{pane_tty}')"
kill -CONT "$APP_PID"
e2e_wait_screen || fail "SIGCONT: the screen was not drawn again"
e2e_key '<Esc>' Escape
e2e_finish
