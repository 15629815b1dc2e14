// The screen as text and as attributes, in the form of the headless --screen-out and
// --attrs-out files: the visible page's first 25 rows, 80 cells each.
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace pc {
namespace {

// The cell word at (col, row) of the visible page, or a blank beyond a narrow screen.
std::uint16_t dump_cell(const Machine& m, int col, int row) {
    if (col >= video_columns(m)) return 0x0020;
    return m.memory.read16(screen_base(m) + static_cast<std::uint32_t>(row * video_columns(m) + col) * 2);
}

}  // namespace

std::vector<std::string> screen_text_lines(const Machine& m) {
    std::vector<std::string> lines;
    for (int row = 0; row < DUMP_ROWS; ++row) {
        std::string line;
        for (int col = 0; col < DUMP_COLUMNS; ++col)
            line += utf8_encode(cp437_to_unicode(static_cast<std::uint8_t>(dump_cell(m, col, row))));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> screen_attr_lines(const Machine& m) {
    static const char HEX[] = "0123456789ABCDEF";
    std::vector<std::string> lines;
    for (int row = 0; row < DUMP_ROWS; ++row) {
        std::string line;
        for (int col = 0; col < DUMP_COLUMNS; ++col) {
            int attr = dump_cell(m, col, row) >> 8;
            line += HEX[attr >> 4];
            line += HEX[attr & 15];
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace pc
