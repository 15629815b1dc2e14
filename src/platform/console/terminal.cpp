// The terminal front end: screen memory drawn with ncursesw, keys read back as PC key codes,
// virtual time paced against the wall clock, and the terminal handed back on every way out.
//
// Drawing: each cell becomes its CP437 glyph in the colours terminal_colours.h gives its
// attribute, bit 7 a bright background or blinking as bit 5 of 40:65h says. Only cells that changed since the
// last frame are handed to ncurses, which sends only what differs on the terminal.
//
// Keys: the keys of one read (a paste, auto-repeat, a fast typist) made while the program waits
// for a key are given one at a time: the first at once, each other one when the program next
// waits for a key with an empty buffer, as the headless key script does, so that a program that
// throws typed-ahead keys away loses none of them. Keys read while the program works go into
// the BIOS buffer at once, as on a PC, and the program flushes them where it flushes.
//
// Pacing: while the program waits for a key, blocked in a read or looping on key tests, virtual
// time follows real time (the BIOS tick and the motor time-out run on); explicit waits sleep for real unless --fast; --realtime holds
// virtual time to the wall clock throughout. A periodic event keeps the screen and the
// keyboard alive during long operations.
//
// Signals (noted by terminal_guard.h): SIGINT, SIGTERM and SIGHUP end the run at the next key
// wait or wait as if it had ended there, so that images are saved.
//
// Job control: Ctrl-Z (read as a character, the terminal being raw) and a SIGTSTP from outside
// give the terminal back and stop the process group, as other full-screen tools do; once
// resumed (and after any SIGCONT) the screen is drawn again in full. The time stopped is not
// virtual time: the machine goes on as if no time had passed.
#include "platform/console/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/screen_log.h"
#include "platform/console/terminal_colours.h"
#include "platform/console/terminal_glyphs.h"
#include "platform/console/terminal_guard.h"
#include "platform/console/terminal_keys.h"
#include "platform/console/terminal_view.h"
#include "platform/machine/bios_data_area.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace pc {
namespace {

using WallClock = std::chrono::steady_clock;

constexpr int POLL_MS = 10;                    // input poll while the program waits for a key
constexpr Nanos PACE_STEP_NS = 10 * NS_PER_MS;  // virtual time between pacing checks
constexpr auto FRAME = std::chrono::milliseconds(40);
constexpr int ESC_DELAY_MS = 25;
constexpr Nanos KEY_TEST_WAIT_NS = 50 * NS_PER_MS;
constexpr std::size_t PENDING_KEYS_MAX = 65536;  // a paste longer than this is cut short

TerminalFrontEnd* active_front_end = nullptr;

const char* capability(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
}

// Extra key codes of ours for sequences terminfo may not list.
constexpr int OWN_KEY_BASE = KEY_MAX + 1;
int own_code(TermKey k) { return OWN_KEY_BASE + static_cast<int>(k); }

struct Fallback {
    const char* sequence;
    TermKey key;
};

const Fallback FALLBACKS[] = {
    {"\033[1~", TermKey::HOME},      {"\033[H", TermKey::HOME},       {"\033OH", TermKey::HOME},
    {"\033[7~", TermKey::HOME},      {"\033[4~", TermKey::END},       {"\033[F", TermKey::END},
    {"\033OF", TermKey::END},        {"\033[8~", TermKey::END},       {"\033[2~", TermKey::INS},
    {"\033[3~", TermKey::DEL},       {"\033[5~", TermKey::PGUP},      {"\033[6~", TermKey::PGDN},
    {"\033[A", TermKey::UP},         {"\033[B", TermKey::DOWN},       {"\033[C", TermKey::RIGHT},
    {"\033[D", TermKey::LEFT},       {"\033OA", TermKey::UP},         {"\033OB", TermKey::DOWN},
    {"\033OC", TermKey::RIGHT},      {"\033OD", TermKey::LEFT},       {"\033OP", TermKey::F1},
    {"\033OQ", TermKey::F2},         {"\033OR", TermKey::F3},         {"\033OS", TermKey::F4},
    {"\033[11~", TermKey::F1},       {"\033[12~", TermKey::F2},       {"\033[13~", TermKey::F3},
    {"\033[14~", TermKey::F4},       {"\033[15~", TermKey::F5},       {"\033[[A", TermKey::F1},
    {"\033[[B", TermKey::F2},        {"\033[[C", TermKey::F3},        {"\033[[D", TermKey::F4},
    {"\033[[E", TermKey::F5},        {"\033[17~", TermKey::F6},       {"\033[18~", TermKey::F7},
    {"\033[19~", TermKey::F8},       {"\033[20~", TermKey::F9},       {"\033[21~", TermKey::F10},
    {"\033[23~", TermKey::F11},      {"\033[24~", TermKey::F12},      {"\033[1;5H", TermKey::CTRL_HOME},
    {"\033[7^", TermKey::CTRL_HOME}, {"\033[1;5F", TermKey::CTRL_END}, {"\033[8^", TermKey::CTRL_END},
    {"\033[5;5~", TermKey::CTRL_PGUP}, {"\033[5^", TermKey::CTRL_PGUP},
    {"\033[6;5~", TermKey::CTRL_PGDN}, {"\033[6^", TermKey::CTRL_PGDN},
    {"\033[1;5D", TermKey::CTRL_LEFT}, {"\033[1;5C", TermKey::CTRL_RIGHT},
    {"\033[Z", TermKey::SHIFT_TAB},
};

// Extended terminfo keys whose codes ncurses gives out at run time.
const Fallback EXTENDED[] = {
    {"kHOM5", TermKey::CTRL_HOME}, {"kEND5", TermKey::CTRL_END},  {"kPRV5", TermKey::CTRL_PGUP},
    {"kNXT5", TermKey::CTRL_PGDN}, {"kLFT5", TermKey::CTRL_LEFT}, {"kRIT5", TermKey::CTRL_RIGHT},
};

}  // namespace

class TerminalFrontEnd : public FrontEnd {
public:
    TerminalFrontEnd(Machine& m, SCREEN* screen, std::FILE* out, ScreenLog* log);
    ~TerminalFrontEnd() override;

    void key_wanted(Machine& m) override;
    void key_tested(Machine& m) override;
    void wait_started(Machine& m, Nanos ns) override;
    void key_taken(Machine&) override { testing_ = false; }

    // Gives the terminal back (idempotent).
    void restore();

private:
    void render(Machine& m);
    void draw_notice();
    // Fewer rows or columns than the screen can be shown in (one row short is shown).
    bool too_small(Machine& m) const;
    // Gives the next key held back from one read, when the program waits with an empty
    // buffer; true when it did.
    bool give_pending(Machine& m);
    void draw_cursor(Machine& m, int rows, int columns);
    void draw_glyph(int row, int col, std::uint8_t code, attr_t style, short pair);
    // Reads what the terminal sent within `timeout_ms` and every key already waiting.
    // `waiting`: the program waits for a key, so that only the first key of the read goes to
    // the keyboard now and the others are held back for the waits that follow.
    void poll_input(Machine& m, int timeout_ms, bool waiting = false);
    void handle_input(Machine& m, int kind, wint_t ch);
    void push(Machine& m, std::uint16_t word);
    void check_signal();
    // Ctrl-Z or SIGTSTP: the terminal given back, the process group stopped, the screen
    // drawn again once resumed.
    void suspend();
    // Gives the terminal back for a while (a stop) or for good (restore).
    void leave_screen();
    // After a stop or a SIGCONT: everything drawn again, as if the terminal were new.
    void redraw_all();
    // The stops and resumes noted since the last check.
    void check_job_control();
    void pace(Machine& m);
    void sleep_real(Machine& m, Nanos ns);
    Nanos real_since(WallClock::time_point t) const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(WallClock::now() - t).count();
    }

    Machine& m_;
    SCREEN* screen_;
    std::FILE* out_;
    ScreenLog* log_;
    bool test_wait_logged_ = false;  // this run of key tests is in the screen log
    bool active_ = true;
    bool has_block_ = true;  // the line-drawing set has a solid block (ACS 0)
    Palette palette_ = Palette::NONE;
    std::vector<std::uint32_t> shadow_;
    bool notice_shown_ = false;
    bool utf8_ = true;               // the locale's character set is UTF-8
    bool clear_at_exit_ = false;     // no alternate screen: the screen is cleared instead
    std::vector<int> view_rows_;     // screen row shown on each terminal row
    std::deque<std::uint16_t> pending_;  // keys of one read held back for later waits
    bool batch_waiting_ = false;
    int batch_given_ = 0;
    int cursor_visibility_ = -1;  // as last given to curs_set
    int cursor_style_ = -1;       // DECSCUSR style last sent
    const char* set_style_ = nullptr;
    const char* reset_style_ = nullptr;
    std::unordered_map<int, TermKey> key_codes_;
    WallClock::time_point last_frame_{}, last_poll_{};
    WallClock::time_point anchor_real_;
    WallClock::time_point wait_start_real_{};  // a key wait's start, as key_wanted() paces it
    Nanos anchor_virtual_ = 0;
    Event pace_event_;
    // A run of key tests with no port access of the program between them, as a loop that
    // waits for a key without reading it makes: after KEY_TEST_WAIT_NS it is a key wait.
    bool testing_ = false;
    std::uint64_t testing_ports_ = 0;
    Nanos testing_since_virtual_ = 0;
    WallClock::time_point testing_since_real_{};
};

TerminalFrontEnd::TerminalFrontEnd(Machine& m, SCREEN* screen, std::FILE* out, ScreenLog* log)
    : m_(m), screen_(screen), out_(out), log_(log), pace_event_([this] { pace(m_); }) {
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(ESC_DELAY_MS);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (has_colors()) {
        start_color();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        if (COLORS >= 16 && COLOR_PAIRS >= 256) palette_ = Palette::COLOURS16;
        else if (COLORS >= 8 && COLOR_PAIRS >= 64) palette_ = Palette::COLOURS8;
        for (int p = 1; p < pair_count(palette_); ++p) {
            short fg, bg;
            pair_colours(p, palette_, &fg, &bg);
            init_pair(static_cast<short>(p), fg, bg);
        }
    }
    for (const Fallback& f : FALLBACKS)
        if (key_defined(f.sequence) == 0) define_key(f.sequence, own_code(f.key));
    for (int k = 0; k <= static_cast<int>(TermKey::ENTER); ++k)
        key_codes_[own_code(static_cast<TermKey>(k))] = static_cast<TermKey>(k);
    for (const Fallback& f : EXTENDED)
        if (const char* s = capability(f.sequence)) {
            int code = key_defined(s);
            if (code > 0) key_codes_[code] = f.key;
        }
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    clear_at_exit_ = capability("smcup") == nullptr;
    // acsc lists pairs: the line-drawing letter, then what the terminal shows for it.
    const char* acsc = capability("acsc");
    has_block_ = false;
    for (std::size_t i = 0; acsc && acsc[i] && acsc[i + 1]; i += 2)
        if (acsc[i] == '0') has_block_ = true;
    set_style_ = capability("Ss");
    reset_style_ = capability("Se");
    if (!set_style_ && std::getenv("TMUX")) set_style_ = "\033[%p1%d q";  // tmux reads it

    // What a crash writes to give the terminal back.
    guard_add_reset(capability("sgr0"));
    guard_add_reset(reset_style_ ? reset_style_ : (set_style_ ? "\033[0 q" : nullptr));
    guard_add_reset(capability("cnorm"));
    guard_add_reset(capability("rmkx"));
    guard_add_reset(capability("rmcup"));
    guard_add_reset("\033[?1036r");
    if (clear_at_exit_) guard_add_reset(capability("clear"));
    // Alt sends ESC before the character on terminals that can be told so.
    std::fputs("\033[?1036s\033[?1036h", out_);

    erase();
    anchor_real_ = WallClock::now();
    anchor_virtual_ = m.now();
    m.clock.arm(pace_event_, m.now() + PACE_STEP_NS);
}

TerminalFrontEnd::~TerminalFrontEnd() { restore(); }

void TerminalFrontEnd::leave_screen() {
    if (cursor_style_ >= 0) {
        if (reset_style_) putp(reset_style_);
        else if (set_style_) putp(tiparm(set_style_, 0));
    }
    curs_set(1);
    if (clear_at_exit_) {
        // Without an alternate screen the program's screen would stay behind the shell.
        attrset(A_NORMAL);
        erase();
        wnoutrefresh(stdscr);
        doupdate();
        if (const char* clear = capability("clear")) putp(clear);
    }
    endwin();
    std::fputs("\033[?1036r", out_);
    std::fflush(out_);
}

void TerminalFrontEnd::redraw_all() {
    std::fputs("\033[?1036s\033[?1036h", out_);
    reset_prog_mode();
    clearok(curscr, TRUE);
    shadow_.clear();
    notice_shown_ = false;
    cursor_visibility_ = -1;
    cursor_style_ = -1;
    render(m_);
}

void TerminalFrontEnd::suspend() {
    leave_screen();
    const auto stopped = WallClock::now();
    guard_stop_process_group();  // returns once resumed
    // The time stopped is no time for the machine: every real-time anchor moves on by it.
    const auto gone = WallClock::now() - stopped;
    anchor_real_ += gone;
    wait_start_real_ += gone;
    testing_since_real_ += gone;
    guard_take_resumed();
    redraw_all();
}

void TerminalFrontEnd::check_job_control() {
    if (!active_) return;
    if (guard_take_stop_request()) suspend();
    if (guard_take_resumed()) redraw_all();  // stopped by SIGSTOP, or a terminal taken meanwhile
}

void TerminalFrontEnd::restore() {
    if (!active_) return;
    active_ = false;
    m_.clock.disarm(pace_event_);
    leave_screen();
    delscreen(screen_);
    screen_ = nullptr;
    guard_remove();
    if (active_front_end == this) active_front_end = nullptr;
    if (m_.front_end == this) m_.front_end = nullptr;
}

void TerminalFrontEnd::check_signal() {
    if (int sig = guard_ending_signal()) throw RunEnded{128 + sig};
    check_job_control();
}

void TerminalFrontEnd::push(Machine& m, std::uint16_t word) {
    if (!word) return;
    // Keys behind one already held back, or behind the first key of a read made while the
    // program waits, are held back so that each meets a wait of its own.
    if (!pending_.empty() || (batch_waiting_ && (batch_given_ > 0 || !m.keyboard->empty()))) {
        if (pending_.size() < PENDING_KEYS_MAX) pending_.push_back(word);
        return;
    }
    m.keyboard->push(word);  // a full buffer drops the key, as the BIOS does
    ++batch_given_;
}

bool TerminalFrontEnd::give_pending(Machine& m) {
    if (pending_.empty() || !m.keyboard->empty()) return false;
    m.keyboard->push(pending_.front());
    pending_.pop_front();
    return true;
}

bool TerminalFrontEnd::too_small(Machine& m) const {
    int columns = std::min(video_columns(m), 80);
    int rows = std::min(video_rows(m), std::max(LINES, DUMP_ROWS));
    return LINES < rows - 1 || COLS < columns;
}

void TerminalFrontEnd::handle_input(Machine& m, int kind, wint_t ch) {
    if (kind == KEY_CODE_YES && static_cast<int>(ch) == KEY_RESIZE) {
        shadow_.clear();
        notice_shown_ = false;
        clearok(curscr, TRUE);
        return;
    }
    if (kind != KEY_CODE_YES && ch == 0x1A) {  // Ctrl-Z, as a shell's job control has it
        suspend();
        return;
    }
    if (too_small(m)) {
        // Behind the notice nothing is seen: keys are thrown away, and Ctrl-C ends the run
        // as an interrupt does (images saved).
        pending_.clear();
        if (kind != KEY_CODE_YES && ch == 0x03) std::raise(SIGINT);
        return;
    }
    if (kind == KEY_CODE_YES) {
        int code = static_cast<int>(ch);
        if (code >= KEY_F(1) && code <= KEY_F(60)) {
            int n = code - KEY_F(0);
            // Shift, Ctrl and Alt function keys, where terminfo numbers them on.
            int mod = n <= 12 ? 0 : n <= 24 ? 1 : n <= 36 ? 2 : n <= 48 ? -1 : 3;
            if (mod >= 0) push(m, pc_key_for_function((n - 1) % 12 + 1, mod));
            return;
        }
        auto it = key_codes_.find(code);
        if (it != key_codes_.end()) {
            push(m, pc_key_for(it->second));
            return;
        }
        switch (code) {
            case KEY_UP: push(m, pc_key_for(TermKey::UP)); break;
            case KEY_DOWN: push(m, pc_key_for(TermKey::DOWN)); break;
            case KEY_LEFT: push(m, pc_key_for(TermKey::LEFT)); break;
            case KEY_RIGHT: push(m, pc_key_for(TermKey::RIGHT)); break;
            case KEY_HOME: push(m, pc_key_for(TermKey::HOME)); break;
            case KEY_END: push(m, pc_key_for(TermKey::END)); break;
            case KEY_PPAGE: push(m, pc_key_for(TermKey::PGUP)); break;
            case KEY_NPAGE: push(m, pc_key_for(TermKey::PGDN)); break;
            case KEY_IC: push(m, pc_key_for(TermKey::INS)); break;
            case KEY_DC: push(m, pc_key_for(TermKey::DEL)); break;
            case KEY_BACKSPACE: push(m, pc_key_for(TermKey::BACKSPACE)); break;
            case KEY_ENTER: push(m, pc_key_for(TermKey::ENTER)); break;
            case KEY_BTAB: push(m, pc_key_for(TermKey::SHIFT_TAB)); break;
            default: break;
        }
        return;
    }
    if (ch == 0x1B) {
        // ESC with a character right behind it is Alt and that character.
        wint_t next;
        wtimeout(stdscr, 0);
        int k = wget_wch(stdscr, &next);
        if (k == OK && (next == '[' || next == 'O')) {
            // A sequence no table knows (Shift-arrows, say): dropped whole, not typed.
            bool csi = next == '[';
            while (wget_wch(stdscr, &next) == OK) {
                if (!csi || (next >= 0x40 && next <= 0x7E)) break;
            }
            return;
        }
        if (k == OK && next > 0x20 && next < 0x7F && pc_key_for_alt(next)) {
            push(m, pc_key_for_alt(next));
            return;
        }
        push(m, pc_key_for_char(0x1B));
        if (k != ERR) handle_input(m, k, next);
        return;
    }
    push(m, pc_key_for_char(static_cast<char32_t>(ch)));
}

void TerminalFrontEnd::poll_input(Machine& m, int timeout_ms, bool waiting) {
    last_poll_ = WallClock::now();
    batch_waiting_ = waiting;
    batch_given_ = 0;
    wtimeout(stdscr, timeout_ms);
    wint_t ch;
    int kind = wget_wch(stdscr, &ch);
    while (kind != ERR) {
        handle_input(m, kind, ch);
        wtimeout(stdscr, 0);
        kind = wget_wch(stdscr, &ch);
    }
    batch_waiting_ = false;
}

namespace {

// `text` broken at blanks into lines of at most `width` characters (longer words are cut).
std::vector<std::string> wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line, word;
    auto flush_word = [&] {
        while (static_cast<int>(word.size()) > width) {
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, static_cast<std::size_t>(width)));
            word.erase(0, static_cast<std::size_t>(width));
        }
        if (word.empty()) return;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width)
            lines.push_back(line), line.clear();
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') flush_word();
        else word += c;
    }
    flush_word();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

void TerminalFrontEnd::draw_notice() {
    if (notice_shown_) return;
    notice_shown_ = true;
    erase();
    char en[160], es[160];
    std::snprintf(en, sizeof en, "DISKLENS needs a terminal of 80 x 24 or more (this one is %d x %d).",
                  COLS, LINES);
    std::snprintf(es, sizeof es, "DISKLENS necesita una terminal de 80 x 24 o mayor (esta es de %d x %d).",
                  COLS, LINES);
    int width = std::max(COLS, 1);
    std::vector<std::string> lines = wrap(en, width);
    lines.push_back("");
    for (const std::string& l : wrap(es, width)) lines.push_back(l);
    for (int row = 0; row < static_cast<int>(lines.size()) && row < LINES; ++row)
        mvaddnstr(row, 0, lines[static_cast<std::size_t>(row)].c_str(), width);
    if (cursor_visibility_ != 0) curs_set(0);
    cursor_visibility_ = 0;
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalFrontEnd::draw_cursor(Machine& m, int rows, int columns) {
    const VideoCells v(m.memory);
    int col = v.cursor_column(v.page());
    int row = v.cursor_row(v.page());
    int start = v.cursor_start_line(), end = v.cursor_end_line();
    // The terminal row showing the cursor's row (the row above it when that one is left out).
    int shown = -1;
    for (int r = 0; r < static_cast<int>(view_rows_.size()); ++r)
        if (view_rows_[static_cast<std::size_t>(r)] <= row) shown = r;
    bool visible = row < rows && shown >= 0 && col < columns && !(start & 0x20) &&
                   (start & 0x1F) <= (end & 0x1F);
    if (visible) wmove(stdscr, shown, col);
    // A cursor covering half the cell or more is a block, else an underline; both blink.
    int unit = v.mono() ? 14 : 8;
    bool block = ((end & 0x1F) - (start & 0x1F) + 1) * 2 >= unit;
    // Without a cursor style capability, "very visible" is the block where there is one
    // (the Linux console).
    int want = !visible ? 0 : (!set_style_ && block) ? 2 : 1;
    if (want != cursor_visibility_) {
        curs_set(want);
        cursor_visibility_ = want;
    }
    if (!visible || !set_style_) return;
    int style = block ? 1 : 3;
    if (style != cursor_style_) {
        putp(tiparm(set_style_, style));
        cursor_style_ = style;
    }
}

void TerminalFrontEnd::render(Machine& m) {
    if (!active_) return;
    last_frame_ = WallClock::now();
    int columns = std::min(video_columns(m), 80);
    int rows = std::min(video_rows(m), std::max(LINES, DUMP_ROWS));
    if (too_small(m)) {
        shadow_.clear();
        draw_notice();
        return;
    }
    if (notice_shown_) {
        notice_shown_ = false;
        erase();
    }
    const VideoCells v(m.memory);
    bool bright = !v.blink();
    bool mono = v.mono();
    std::uint32_t base = screen_base(m);
    std::uint32_t flags = (bright ? 0x10000u : 0) | (mono ? 0x20000u : 0);
    auto cell_at = [&](int row, int col) {
        std::uint32_t at = base + static_cast<std::uint32_t>(row * video_columns(m) + col) * 2;
        return m.memory.read16(at) | flags;
    };
    if (LINES < rows) {
        // One row short: see terminal_view.h for the row left out.
        int cursor_row = v.cursor_row(v.page());
        view_rows_ = rows_in_short_view(rows, cursor_row, [&](int a, int b) {
            for (int col = 0; col < columns; ++col)
                if (cell_at(a, col) != cell_at(b, col)) return false;
            return true;
        }, [&](int r) {
            std::uint32_t first = cell_at(r, 0);
            int ch = first & 0xFF;
            if (ch != 0x20 && ch != 0x00 && ch != 0xFF) return false;
            for (int col = 1; col < columns; ++col)
                if (cell_at(r, col) != first) return false;
            return true;
        });
    } else {
        view_rows_.resize(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) view_rows_[static_cast<std::size_t>(r)] = r;
    }
    int shown_rows = static_cast<int>(view_rows_.size());
    if (shadow_.size() != static_cast<std::size_t>(shown_rows * columns))
        shadow_.assign(static_cast<std::size_t>(shown_rows * columns), ~0u);
    for (int row = 0; row < shown_rows; ++row) {
        int from = view_rows_[static_cast<std::size_t>(row)];
        for (int col = 0; col < columns; ++col) {
            std::uint32_t cell = cell_at(from, col);
            std::uint32_t& seen = shadow_[static_cast<std::size_t>(row * columns + col)];
            if (seen == cell) continue;
            seen = cell;
            std::uint8_t code = static_cast<std::uint8_t>(cell & 0xFF);
            CellStyle cs = cell_style(static_cast<std::uint8_t>(cell >> 8), bright, mono, palette_);
            attr_t style = (cs.bold ? A_BOLD : 0) | (cs.blink ? A_BLINK : 0) |
                           (cs.underline ? A_UNDERLINE : 0) | (cs.reverse ? A_REVERSE : 0);
            short pair = static_cast<short>(cs.pair);
            // The bottom-right cell reports ERR but shows.
            draw_glyph(row, col, code, style, pair);
        }
    }
    draw_cursor(m, rows, columns);
    wnoutrefresh(stdscr);
    doupdate();
    std::fflush(out_);
}

void TerminalFrontEnd::draw_glyph(int row, int col, std::uint8_t code, attr_t style, short pair) {
    wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(code)), 0};
    if (!utf8_) {
        // See terminal_glyphs.h: line drawing, the locale's own characters, then ASCII.
        if (char acs = line_drawing_for_cp437(code)) {
            // Without a solid block a block is a space in reverse video, not ncurses' '#'.
            if (acs == '0' && !has_block_) mvwaddch(stdscr, row, col, ' ' | (style ^ A_REVERSE) | COLOR_PAIR(pair));
            else mvwaddch(stdscr, row, col, NCURSES_ACS(acs) | style | COLOR_PAIR(pair));
            return;
        }
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        if (code < 0x20 || code >= 0x7F) {
            if (glyph[0] == 0 || std::wcrtomb(bytes, glyph[0], &state) == static_cast<std::size_t>(-1))
                glyph[0] = static_cast<wchar_t>(ascii_for_cp437(code));
        }
    }
    cchar_t cc;
    setcchar(&cc, glyph, style, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
}

void TerminalFrontEnd::pace(Machine& m) {
    if (m.options.realtime) {
        Nanos ahead = (m.now() - anchor_virtual_) - real_since(anchor_real_);
        if (ahead > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ahead));
    }
    check_job_control();
    auto now = WallClock::now();
    if (now - last_poll_ >= FRAME) poll_input(m, 0);
    if (now - last_frame_ >= FRAME) render(m);
    m.clock.arm(pace_event_, m.now() + PACE_STEP_NS);
}

void TerminalFrontEnd::key_wanted(Machine& m) {
    testing_ = false;
    check_signal();
    if (log_ && m.keyboard->empty()) log_->screen(m, "key", m.now());
    if (give_pending(m)) return;
    render(m);
    // While the program waits, virtual time follows real time.
    wait_start_real_ = WallClock::now();
    Nanos start_virtual = m.options.realtime ? anchor_virtual_ : m.now();
    for (;;) {
        poll_input(m, POLL_MS, true);
        check_signal();
        Nanos target = start_virtual + real_since(m.options.realtime ? anchor_real_ : wait_start_real_);
        if (target > m.now()) m.spend(target - m.now());
        if (!m.keyboard->empty()) return;
        render(m);
    }
}

void TerminalFrontEnd::key_tested(Machine& m) {
    auto now = WallClock::now();
    bool waiting = false;
    if (!testing_ || m.program_port_accesses != testing_ports_) {
        testing_ = true;
        test_wait_logged_ = false;
        testing_ports_ = m.program_port_accesses;
        testing_since_virtual_ = m.now();
        testing_since_real_ = now;
    } else if (m.now() - testing_since_virtual_ >= KEY_TEST_WAIT_NS) {
        waiting = true;
        if (log_ && !test_wait_logged_) {  // the wait began with the first of these tests
            log_->screen(m, "key", testing_since_virtual_);
            test_wait_logged_ = true;
        }
        // The program only waits for a key: it may be ended here, it takes a held-back key,
        // and it runs on real time.
        check_signal();
        if (give_pending(m)) return;
        Nanos ahead = (m.now() - testing_since_virtual_) - real_since(testing_since_real_);
        if (ahead > NS_PER_MS && !m.options.realtime) {
            render(m);
            poll_input(m, static_cast<int>(std::min<Nanos>(ahead / NS_PER_MS, POLL_MS)), true);
            return;
        }
    }
    if (now - last_poll_ < std::chrono::milliseconds(POLL_MS)) return;
    render(m);
    poll_input(m, 0, waiting);
}

void TerminalFrontEnd::sleep_real(Machine& m, Nanos ns) {
    auto until = WallClock::now() + std::chrono::nanoseconds(ns);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - WallClock::now()).count();
        if (left <= 0) return;
        // Keys typed meanwhile go into the BIOS buffer, as they would.
        poll_input(m, static_cast<int>(std::min<long long>(left, 20)));
        check_signal();
    }
}

void TerminalFrontEnd::wait_started(Machine& m, Nanos ns) {
    if (log_ && ns >= SCREEN_LOG_WAIT_NS) {
        char what[48];
        std::snprintf(what, sizeof what, "wait %lld", static_cast<long long>(ns / NS_PER_MS));
        log_->screen(m, what, m.now());
    }
    check_signal();
    render(m);
    if (m.options.realtime || m.options.fast) return;  // realtime: the pacing keeps time
    sleep_real(m, ns);
}

namespace {

void restore_at_exit() {
    if (active_front_end) active_front_end->restore();
}

}  // namespace

std::unique_ptr<FrontEnd> make_terminal_front_end(Machine& m, std::string* error, int screen_fd, ScreenLog* log) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<FrontEnd>();
    };
    if (active_front_end) return fail("the terminal is already in use");
    int fd = -1;
    std::string why = terminal_unusable(&fd);
    if (!why.empty()) return fail(why);
    std::FILE* out = screen_fd == STDERR_FILENO ? stderr : stdout;
    // The user's character type (numbers keep the C locale): a locale that is not UTF-8 gets
    // the fallback glyphs of terminal_glyphs.h, never UTF-8 bytes it cannot show.
    std::setlocale(LC_CTYPE, "");
    guard_install(fileno(out));
    SCREEN* screen = newterm(nullptr, out, stdin);
    if (!screen) {
        guard_remove();
        return fail(std::string("TERM=") + (std::getenv("TERM") ? std::getenv("TERM") : "") +
                    ": the terminal type cannot be used");
    }
    set_term(screen);
    auto fe = std::make_unique<TerminalFrontEnd>(m, screen, out, log);
    active_front_end = fe.get();
    guard_set_exit_routine(restore_at_exit);
    m.front_end = fe.get();
    return fe;
}

}  // namespace pc
