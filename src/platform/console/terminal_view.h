// Which screen rows a terminal one row short of the screen shows (80 x 24 for 25 rows).
#pragma once

#include <functional>
#include <vector>

namespace pc {

// The screen rows shown, top to bottom, on a terminal of `screen_rows` - 1 rows: one row is
// left out, the lowest row that repeats the row above it exactly (characters and colours), so
// that nothing the screen shows is lost; when no row repeats another, the view follows the
// cursor: the bottom row is left out, or the top row while the cursor is on the bottom row.
// `same(a, b)` says whether rows a and b hold the same cells.
std::vector<int> rows_in_short_view(int screen_rows, int cursor_row,
                                    const std::function<bool(int, int)>& same);

}  // namespace pc
