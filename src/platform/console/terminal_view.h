// Which screen rows a terminal one row short of the screen shows (80 x 24 for 25 rows).
#pragma once

#include <functional>
#include <vector>

namespace pc {

// The screen rows shown, top to bottom, on a terminal of `screen_rows` - 1 rows. One row is left
// out, the first of these that there is, so that what the screen shows is not lost:
//   1. the lowest row that repeats the row above it exactly (characters and colours);
//   2. the lowest blank row (blanks of one colour);
//   3. a full screen: the view follows the cursor, leaving out the bottom row, or the top row
//      while the cursor is on the bottom row (a list with a prompt on the last row shows the
//      list and the prompt; its heading on the top row is then out of view).
// `same(a, b)` says whether rows a and b hold the same cells, `blank(r)` whether row r is blank.
std::vector<int> rows_in_short_view(int screen_rows, int cursor_row,
                                    const std::function<bool(int, int)>& same,
                                    const std::function<bool(int)>& blank);

}  // namespace pc
