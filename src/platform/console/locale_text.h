// What the program prints on standard output, in the locale's character set: the program's
// texts are UTF-8, which a terminal of another character set (C, Latin-1) shows as garbage.
#pragma once

#include <string>

namespace pc {

// `utf8` in the character set of the user's locale (LC_ALL, LC_CTYPE, LANG): unchanged in a
// UTF-8 locale; elsewhere each character the set has as itself, any other as the ASCII
// stand-in the terminal front end draws for it (terminal_glyphs.h), or '?'.
std::string text_for_locale(const std::string& utf8);

}  // namespace pc
