# Shared by the terminal end-to-end scripts (sourced, not run on its own): the tool in a
# detached tmux pane of 80 x 25, keys sent by tmux key names, and each screen compared with
# what a headless run of the same keys leaves.
#
#   e2e_init "$1"            binary path; skips (exit 0) without tmux or the binary
#   e2e_start [OPTIONS...]   the tool in a fresh pane (TERM from $E2E_TERM, locale from
#                            $E2E_LANG, size from $E2E_COLS x $E2E_ROWS)
#   e2e_start_shell CMD      a shell command line in a fresh pane, the tool as $BIN in it
#                            (redirections and pipes as typed); E2E_ARGS for the headless
#                            comparisons is the caller's to set
#   e2e_key TOKEN TMUXKEY    send one key; wait until the pane shows what the headless run
#                            of the keys so far shows (TOKEN in key script syntax)
#   e2e_colours              the pane's colours against the headless attribute dump
#   e2e_finish               report and exit

E2E_TERM=${E2E_TERM:-tmux-256color}
E2E_LANG=${E2E_LANG:-C.UTF-8}
E2E_COLS=${E2E_COLS:-80}
E2E_ROWS=${E2E_ROWS:-25}
E2E_FAILS=0
E2E_KEYS=""
E2E_ARGS=()

e2e_init() {
    BIN=$1
    if ! command -v tmux >/dev/null 2>&1; then
        echo "SKIP: tmux is not installed"
        exit 0
    fi
    if [ ! -x "$BIN" ]; then
        echo "SKIP: no binary at $BIN"
        exit 0
    fi
    BIN="$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")"  # the panes start elsewhere
    ulimit -c 0  # the crash test leaves no core file behind
    WORK=$(mktemp -d)
    SOCK="dl-e2e-$$"
    T=(tmux -L "$SOCK" -f /dev/null)
    trap 'e2e_cleanup' EXIT
}

e2e_cleanup() {
    "${T[@]}" kill-server >/dev/null 2>&1
    rm -rf "$WORK"
}

fail() {
    echo "FAIL: $*"
    E2E_FAILS=$((E2E_FAILS + 1))
}

# The tool in a new pane, under a shell that stays after it ends and shows its exit status, so
# that the terminal it was given back can be looked at.
e2e_start() {
    E2E_ARGS=("$@")
    E2E_KEYS=""
    "${T[@]}" kill-server >/dev/null 2>&1
    local i
    for i in $(seq 1 100); do  # the old server gone before a new one starts
        "${T[@]}" list-sessions >/dev/null 2>&1 || break
        sleep 0.02
    done
    "${T[@]}" new-session -d -s idle -x 80 -y 25 "sleep 3600"
    "${T[@]}" set-option -g default-terminal "$E2E_TERM"
    # The inner shell leaves its process id, which the tool keeps when it is exec'd.
    rm -f "$WORK/pid"
    local inner="echo \$\$ >$(printf '%q' "$WORK/pid"); exec env LANG=$E2E_LANG LC_ALL=$E2E_LANG"
    inner+=" TERM=$E2E_TERM ESCDELAY=25 $(printf '%q ' "$BIN" "$@")"
    local cmd="sh -c $(printf '%q' "$inner"); echo __E2E_EXIT=\$?; exec sleep 3600"
    "${T[@]}" new-session -d -s app -x "$E2E_COLS" -y "$E2E_ROWS" "$cmd"
    : >"$WORK/pane.log"
    "${T[@]}" pipe-pane -t app -o "cat >> $WORK/pane.log"
    local i
    APP_PID=""
    for i in $(seq 1 100); do
        [ -s "$WORK/pid" ] && APP_PID=$(cat "$WORK/pid") && break
        sleep 0.02
    done
    [ "${E2E_NO_FIRST_CHECK:-0}" = 1 ] || e2e_wait_screen 300 || fail "first screen differs"
}

# A fresh tmux server with one pane running `sh -c CMD` (BIN, WORK and TERM set), whose exit
# status is shown after it as by e2e_start.
e2e_start_shell() {
    E2E_KEYS=""
    "${T[@]}" kill-server >/dev/null 2>&1
    local i
    for i in $(seq 1 100); do
        "${T[@]}" list-sessions >/dev/null 2>&1 || break
        sleep 0.02
    done
    "${T[@]}" new-session -d -s idle -x 80 -y 25 "sleep 3600"
    "${T[@]}" set-option -g default-terminal "${E2E_TMUX_TERM:-tmux-256color}"
    local inner="cd $(printf '%q' "$WORK") && BIN=$(printf '%q' "$BIN") LANG=$E2E_LANG LC_ALL=$E2E_LANG"
    inner+=" TERM=$E2E_TERM ESCDELAY=25 sh -c $(printf '%q' "echo \$\$ >pid; $1")"
    local cmd="sh -c $(printf '%q' "$inner"); echo __E2E_EXIT=\$?; exec sleep 3600"
    rm -f "$WORK/pid"
    "${T[@]}" new-session -d -s app -x "$E2E_COLS" -y "$E2E_ROWS" "$cmd"
    APP_PID=""
    for i in $(seq 1 100); do
        [ -s "$WORK/pid" ] && APP_PID=$(cat "$WORK/pid") && break
        sleep 0.02
    done
}

# The pane's text, trailing blanks removed (tmux drops them too).
pane_text() { "${T[@]}" capture-pane -p -t app | sed 's/[[:space:]]*$//'; }

# The headless screen for the keys so far, trailing blanks removed. It never touches the
# pane's image: with E2E_PRISTINE_A set (a copy of the A: image as the pane started with it),
# each headless run gets a fresh copy of that in its place.
headless_text() {
    local args=("${E2E_ARGS[@]}") i
    if [ -n "${E2E_PRISTINE_A:-}" ]; then
        cp "$E2E_PRISTINE_A" "$WORK/headless-a.img"
        for i in "${!args[@]}"; do
            [ "${args[$i]}" = --drive-a ] && args[$((i + 1))]="$WORK/headless-a.img"
        done
    fi
    "$BIN" "${args[@]}" --keys "$E2E_KEYS" --screen-out "$WORK/screen" \
        --attrs-out "$WORK/attrs" >/dev/null 2>&1
    sed 's/[[:space:]]*$//' "$WORK/screen"
}

# Waits (up to 3 s) until the tool sleeps, as it does when it waits for a key: a key sent
# while it still works would be typed ahead, and the program throws those away.
e2e_settle() {
    local i idle=0 state
    for i in $(seq 1 150); do
        state=$(awk '{print $3}' "/proc/$APP_PID/stat" 2>/dev/null)
        if [ "$state" = S ]; then
            idle=$((idle + 1))
            [ $idle -ge 3 ] && return 0
        else
            idle=0
        fi
        sleep 0.02
    done
}

# Waits (up to $1 tenths of a second, 10 s by default: the machine may be loaded) until the
# pane shows the headless screen; shows the difference if not.
e2e_wait_screen() {
    headless_text >"$WORK/want"
    local i
    for i in $(seq 1 $((${1:-100} * 2))); do
        pane_text >"$WORK/got"
        if cmp -s "$WORK/want" "$WORK/got"; then
            e2e_settle
            return 0
        fi
        sleep 0.05
    done
    diff "$WORK/want" "$WORK/got" | head -20
    return 1
}

e2e_key() {
    local token=$1
    shift
    E2E_KEYS+="$token"
    if [ "$1" = "-l" ]; then
        "${T[@]}" send-keys -t app -l "$2"
    else
        "${T[@]}" send-keys -t app "$@"
    fi
    e2e_wait_screen || fail "after key $token (keys: $E2E_KEYS)"
}

# The pane's colours (capture-pane -e) as attribute lines like --attrs-out, with attribute
# bit 7 as a bright background, against the headless dump of the same keys.
e2e_colours() {
    if ! command -v python3 >/dev/null 2>&1; then
        echo "note: python3 missing, colours not compared"
        return 0
    fi
    headless_text >/dev/null
    "${T[@]}" capture-pane -p -e -N -t app >"$WORK/sgr"
    python3 - "$WORK/sgr" "$WORK/attrs" <<'PY' || fail "colours differ"
import re, sys
PC = [0, 4, 2, 6, 1, 5, 3, 7]   # ANSI colour -> PC colour (both ways)
def pc(n):
    return PC[n & 7] + (n & 8)
sgr_lines = open(sys.argv[1], encoding="utf-8").read().split("\n")[:25]
want = [l.strip() for l in open(sys.argv[2]).read().split("\n")[:25]]
fg, bg, bad = 7, 0, 0
for row, line in enumerate(sgr_lines):
    got, i = [], 0
    while i < len(line):
        m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
        if m:
            codes = [int(c) if c else 0 for c in m.group(1).split(";")]
            k = 0
            while k < len(codes):
                c = codes[k]
                if c == 0: fg, bg = 7, 0
                elif 30 <= c <= 37: fg = pc(c - 30)
                elif 90 <= c <= 97: fg = pc(c - 90 + 8)
                elif 40 <= c <= 47: bg = pc(c - 40)
                elif 100 <= c <= 107: bg = pc(c - 100 + 8)
                elif c == 39: fg = 7
                elif c == 49: bg = 0
                elif c in (38, 48) and k + 2 < len(codes) and codes[k + 1] == 5:
                    if c == 38: fg = pc(codes[k + 2])
                    else: bg = pc(codes[k + 2])
                    k += 2
                k += 1
            i += m.end()
            continue
        got.append("%02X" % (bg << 4 | fg))
        i += 1
    got = "".join(got)[:160]
    if got != want[row][:len(got)] or len(got) < 160:
        bad += 1
        if bad <= 3:
            print("row %d\n want %s\n got  %s" % (row + 1, want[row], got))
sys.exit(1 if bad else 0)
PY
}

# Cursor visibility and position of the pane: "x,y,flag".
pane_cursor() { "${T[@]}" display -p -t app '#{cursor_x},#{cursor_y},#{cursor_flag}'; }

# The cursor style the tool last asked the terminal for (DECSCUSR: 1 block, 3 underline).
pane_cursor_style() {
    grep -ao $'\e\[[0-9] q' "$WORK/pane.log" | tail -1 | tr -dc '0-9'
}

# "x,y" (0-based) of the cell just after the first occurrence of TEXT on the pane.
pane_after() {
    local LC_ALL=C.UTF-8 row=0 line prefix
    while IFS= read -r line; do
        if [[ "$line" == *"$1"* ]]; then
            prefix=${line%%"$1"*}
            echo "$((${#prefix} + ${#1})),$row"
            return 0
        fi
        row=$((row + 1))
    done < <(pane_text)
    return 1
}

# The tool's exit status once it has ended (empty before).
pane_status() {
    "${T[@]}" capture-pane -p -t app | sed -n 's/^__E2E_EXIT=\([0-9]*\).*/\1/p' | tail -1
}

# Waits (up to 5 s) for the tool to end.
e2e_wait_end() {
    local i
    for i in $(seq 1 100); do
        [ -n "$(pane_status)" ] && return 0
        sleep 0.05
    done
    return 1
}

# After the end: the normal screen back and the cursor shown.
e2e_terminal_back() {
    [ "$("${T[@]}" display -p -t app '#{alternate_on}')" = 0 ] || fail "$1: alternate screen left on"
    [ "$(pane_cursor | cut -d, -f3)" = 1 ] || fail "$1: cursor left hidden"
}

e2e_finish() {
    if [ "$E2E_FAILS" -gt 0 ]; then
        echo "$E2E_FAILS check(s) failed"
        exit 1
    fi
    echo "ok"
    exit 0
}
