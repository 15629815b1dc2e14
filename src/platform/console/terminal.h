// The terminal front end (ncursesw): renders screen memory, decodes keys into PC key codes,
// paces virtual time during waits, and gives the terminal back on every exit path.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/frontend.h"

namespace pc {

class Machine;
class ScreenLog;

class TerminalFrontEnd;

// Whether the terminal front end can run in this process, asked before the machine is built:
// empty when it can, with `screen_fd` set to where it draws (standard output, or standard
// error when standard output goes elsewhere); else why not, naming the stream or the TERM.
std::string terminal_unusable(int* screen_fd);

// Takes over the terminal, drawing on `screen_fd` and reading standard input; null with one
// line in `error` when there is no usable terminal. `log`, when given, gets each screen the
// program starts to wait on, as the headless front end logs them (--screen-log).
std::unique_ptr<FrontEnd> make_terminal_front_end(Machine& m, std::string* error, int screen_fd = 1,
                                                  ScreenLog* log = nullptr);

}  // namespace pc
