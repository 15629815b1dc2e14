// The terminal front end (ncursesw): renders screen memory, decodes keys into PC key codes,
// paces virtual time during waits, and gives the terminal back on every exit path.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/frontend.h"

namespace pc {

class Machine;

class TerminalFrontEnd;
// Takes over the terminal; null with one line in `error` when there is no usable terminal.
std::unique_ptr<FrontEnd> make_terminal_front_end(Machine& m, std::string* error);

}  // namespace pc
