// PC key codes (scan code << 8 | character, as the BIOS keyboard buffer holds them) for what
// a terminal sends: typed characters, Alt with a character, and the named keys the terminal
// front end decodes.
#pragma once

#include <cstdint>

namespace pc {

enum class TermKey {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, INS, DEL,
    CTRL_HOME, CTRL_END, CTRL_PGUP, CTRL_PGDN, CTRL_LEFT, CTRL_RIGHT,
    SHIFT_TAB, BACKSPACE, ENTER,
};

// A typed character (Unicode): 0 when it has no PC key (not in code page 437).
std::uint16_t pc_key_for_char(char32_t ch);
// Alt held with a character: the scan code alone; 0 for characters without an Alt key.
std::uint16_t pc_key_for_alt(char32_t ch);
std::uint16_t pc_key_for(TermKey key);
// F1-F10 with Shift (1), Ctrl (2) or Alt (3); modifier 0 is the plain key.
std::uint16_t pc_key_for_function(int n, int modifier);

}  // namespace pc
