// --png-out: the screen as a picture of a VGA text screen (9 x 16 cells from a code page 437
// console font, the 16 VGA colours, the cursor as the adapter draws it).
#pragma once

#include <string>

namespace pc {

class Machine;

// Writes the visible page's first 25 rows as a PNG file (720 x 400 pixels); false with one
// line in `error` when no console font can be read or the file cannot be written. The file
// appears whole or not at all.
bool write_screen_png(const Machine& m, const std::string& path, std::string* error);
// The same picture as the bytes of a PNG file (for standard output).
bool screen_png_bytes(const Machine& m, std::string* png, std::string* error);

}  // namespace pc
