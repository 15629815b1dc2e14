// Whether the terminal front end can run here (see terminal.h): the streams it needs, and a
// terminal type that can place the cursor. Asked of terminfo alone, before curses starts.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>  // after curses.h; its capability macros (lines, columns...) stay in this file
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console/terminal.h"

namespace pc {

namespace {

bool has_string(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    return s != nullptr && s != reinterpret_cast<char*>(-1);
}

}  // namespace

std::string terminal_unusable(int* screen_fd) {
    const char* const NO_TERMINAL = "no terminal to run in: ";
    const char* const GIVE_KEYS = " (give --keys for a run without one)";
    if (!isatty(STDIN_FILENO)) return std::string(NO_TERMINAL) + "standard input is not a terminal" + GIVE_KEYS;
    const int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
    if (fd < 0)
        return std::string(NO_TERMINAL) + "neither standard output nor standard error is a terminal" + GIVE_KEYS;
    const char* term = std::getenv("TERM");
    if (!term || !*term) return "TERM is not set: the screen cannot be drawn without a terminal type" + std::string(GIVE_KEYS);
    const std::string named = std::string("TERM=") + term;
    int err = 0;
    if (setupterm(term, fd, &err) != OK)
        return named + ": no such terminal type here (no terminfo entry); give a known one, e.g. TERM=xterm, or "
                       "--keys for a run without a terminal";
    // A terminal that cannot place the cursor (dumb, a hardcopy or generic type) would show
    // nothing of the screen while the keys went to the program.
    const bool places = has_string("cup") && tigetflag(const_cast<char*>("hc")) <= 0;
    del_curterm(cur_term);
    if (!places)
        return named + ": this terminal cannot place the cursor, so the screen cannot be drawn; use one that "
                       "can, e.g. TERM=xterm, or --keys for a run without a terminal";
    *screen_fd = fd;
    return {};
}

}  // namespace pc
