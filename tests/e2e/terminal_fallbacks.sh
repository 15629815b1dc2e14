#!/usr/bin/env bash
# Terminals outside UTF-8 and with 8 colours: under LANG=C the main screen and the editor's
# character pane (every code page 437 code) are drawn with the terminal's line-drawing set or
# ASCII, cell by cell as the fallback tables of terminal_glyphs.h turn the headless screen, and
# never as UTF-8 bytes; a block on a terminal without a solid block (vt100) is a space in
# reverse video. Under TERM=linux the colours are the 8-colour form of the headless attributes
# (bright foregrounds bold, bright backgrounds dark, a foreground of its background's colour,
# brighter or darker, white on a dark base and black on a light one). A terminal without an
# alternate screen is cleared at the end.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"
if ! command -v python3 >/dev/null 2>&1 || ! command -v tput >/dev/null 2>&1; then
    echo "SKIP: python3 or tput is not installed"
    exit 0
fi

# Waits until the pane has stopped changing.
settle_pane() {
    local i last="" now
    for i in $(seq 1 60); do
        now=$("${T[@]}" capture-pane -p -e -t app)
        [ -n "$now" ] && [ "$now" = "$last" ] && return 0
        last=$now
        sleep 0.1
    done
}

check_cells() {  # what: the pane against the headless screen of $E2E_KEYS
    headless_text >/dev/null
    "${T[@]}" capture-pane -p -e -N -t app >"$WORK/cells"
    python3 - "$WORK/cells" "$WORK/screen" "$WORK/attrs" "$(tput -T "$E2E_TERM" acsc)" \
        "$(tput -T "$E2E_TERM" colors)" <<'PY' || fail "$E2E_TERM $1: cells differ"
import re, sys
cells_text, screen, attrs, acsc, colours = sys.argv[1:6]
# Code page 437 as the headless dump writes it (code 00h as a space).
low = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
cp437 = list(low) + [chr(c) for c in range(0x20, 0x7F)] + ["⌂"] + list(bytes(range(0x80, 0x100)).decode("cp437"))
code_of = {}
for code, ch in enumerate(cp437):
    code_of.setdefault(ch, code)
# The fallback tables (terminal_glyphs.cpp).
LOW = " oo*****#o#oodd*><|!PS_|^v><L-^v"
HIGH = ("CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--24!<>" ".:#|++++++|+++++"
        "++++-++++++++=++" "+++++++++++#####" "aBGpEsutFOOd8fen" "=+><||/~o..vn2# ")
LINES = "haaxuuukkuxkjjjk" "mvwtqnttmlvwtqnv" "vwwmmllnnjl00000"
# What ncurses draws for a line-drawing piece the terminal lacks.
NC_DEFAULT = {"l": "+", "k": "+", "m": "+", "j": "+", "t": "+", "u": "+", "v": "+", "w": "+",
              "n": "+", "q": "-", "x": "|", "0": "#", "a": ":", "h": "#"}
have = set(acsc[0::2])
def expected(code):  # (character, drawn from the line-drawing set or in reverse video)
    if 0xB0 <= code <= 0xDF:
        letter = LINES[code - 0xB0]
        if letter == "0" and letter not in have: return (" ", "reverse")
        return (letter, True) if letter in have else (NC_DEFAULT[letter], False)
    if code < 0x20: return (LOW[code], False)
    if code < 0x7F: return (chr(code), False)
    if code == 0x7F: return ("^", False)
    return (HIGH[code - 0x80], False)
PC = [0, 4, 2, 6, 1, 5, 3, 7]
def colour_want(a):
    fg, bg = a & 15, a >> 4
    f, b = fg & 7, bg & 7
    if f == b and fg != bg:
        if fg & 8: f = 0 if b == 7 else 7
        else: f = 7 if b in (0, 1, 4, 5) else 0
    return (f + (fg & 8), b)
# Where the cell's own style is reverse video: without colours, dark text on a colour.
def attr_reversed(a):
    return not check_colours and colours.strip() in ("", "-1") and (a >> 4) & 7 != 0 and a & 7 == 0
text = open(screen, encoding="utf-8").read().split("\n")[:25]
attr = open(attrs).read().split("\n")[:25]
check_colours = colours.strip() == "8"
bad = 0
acs, fg, bg, bold, rev = False, 7, 0, False, False
for row, line in enumerate(open(cells_text, encoding="utf-8", errors="replace").read().split("\n")[:25]):
    col, i = 0, 0
    while i < len(line) and col < 80:
        m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
        if m:
            for c in [int(c) if c else 0 for c in m.group(1).split(";")]:
                if c == 0: fg, bg, bold, rev = 7, 0, False, False
                elif c == 1: bold = True
                elif c == 22: bold = False
                elif c == 7: rev = True
                elif c == 27: rev = False
                elif 30 <= c <= 37: fg = PC[c - 30]
                elif 40 <= c <= 47: bg = PC[c - 40]
                elif c == 39: fg = 7
                elif c == 49: bg = 0
            i += m.end()
            continue
        ch = line[i]
        i += 1
        if ch == "\x0e": acs = True; continue
        if ch == "\x0f": acs = False; continue
        want_ch, want_acs = expected(code_of.get(text[row][col], 0x3F))
        got_ch = ch
        want_rev = want_acs == "reverse"
        if want_rev: want_acs = False
        # A block drawn as a reverse-video space is reversed against the cell's own style.
        rev_ok = not want_rev or rev != (attr_reversed(int(attr[row][2 * col:2 * col + 2], 16)))
        if got_ch != want_ch or (want_acs and not acs) or (ord(got_ch) > 0x7E) or not rev_ok:
            bad += 1
            if bad <= 5:
                print("row %d col %d: %r (acs %s) for %r, want %r (acs %s)" %
                      (row + 1, col, got_ch, acs, text[row][col], want_ch, want_acs))
        if check_colours:
            want = colour_want(int(attr[row][2 * col:2 * col + 2], 16))
            got = (fg + (8 if bold else 0), bg)
            if got != want and ch != " ":
                bad += 1
                if bad <= 5:
                    print("row %d col %d: colour %s, want %s" % (row + 1, col, got, want))
        col += 1
sys.exit(1 if bad else 0)
PY
}

for term in linux vt100; do
    E2E_TERM=$term E2E_LANG=C E2E_NO_FIRST_CHECK=1
    e2e_start --fast
    E2E_KEYS=""
    settle_pane
    check_cells "main screen"
    for k in 8 F8 1 0 2 4 Enter F6; do "${T[@]}" send-keys -t app "$k"; e2e_settle; done
    E2E_KEYS="8<F8>1024<Enter><F6>"
    settle_pane
    check_cells "editor"
    # No UTF-8 byte reached the terminal.
    LC_ALL=C grep -q $'\xe2' "$WORK/pane.log" && fail "$term: UTF-8 bytes sent"
    "${T[@]}" send-keys -t app Escape
    e2e_settle
    "${T[@]}" send-keys -t app M-x
    e2e_wait_end || fail "$term: Alt-X did not end the tool"
    # Without an alternate screen the tool's screen is cleared.
    pane_text | grep -q "Recalibrate" && fail "$term: the screen was left behind"
done

# A Latin-1 locale: its own letters go out as its own bytes (Ñ D1h, á E1h), the rest as above.
if command -v localedef >/dev/null 2>&1 && mkdir -p "$WORK/locale" &&
    localedef -i es_ES -f ISO-8859-1 "$WORK/locale/es_ES.ISO-8859-1" >/dev/null 2>&1; then
    export LOCPATH="$WORK/locale"
    E2E_TERM=linux E2E_LANG=es_ES.ISO-8859-1
    e2e_start --fast
    for k in 8 F8 1 0 2 4 Enter F6; do "${T[@]}" send-keys -t app "$k"; e2e_settle; done
    settle_pane
    LC_ALL=C grep -q $'\xd1' "$WORK/pane.log" || fail "Latin-1: no N with tilde"
    LC_ALL=C grep -q $'\xe1' "$WORK/pane.log" || fail "Latin-1: no a with acute"
    LC_ALL=C grep -q $'\xe2\x96' "$WORK/pane.log" && fail "Latin-1: UTF-8 bytes sent"
    unset LOCPATH
else
    echo "note: localedef cannot make a Latin-1 locale here; that case is not run"
fi
e2e_finish
