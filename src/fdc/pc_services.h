// Three small services nearly every screen uses, built on the platform operations.
#pragma once

#include <cstdint>

// Parks the cursor on row 63 of the active page, below the visible screen.
void cursor_off();
// Attribute bit 7 selects bright backgrounds (colour modes only; mode 7 is left alone).
void bright_backgrounds();
// Throws away keys already waiting, then waits for one: its code, or scan code * 256.
std::uint16_t read_key();
