// File names in the session's one-line messages: a name is shown as it is, unless it holds a
// character that would break the line or hide itself (a newline, a tab, another control
// character): then it is shown in single quotes, those characters escaped as in C ('a\nb.img').
#pragma once

#include <string>

namespace pc {

std::string shown(const std::string& name);

// The same escaping for a whole line: every control character in it escaped (the last
// guard of a line meant for standard error).
std::string one_line(const std::string& line);

}  // namespace pc
