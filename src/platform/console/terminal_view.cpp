// The short view; the rule is in terminal_view.h.
#include "platform/console/terminal_view.h"

namespace pc {

// Picks the row to drop by scanning upwards for a repeat, then for a blank, then by the cursor,
// and returns the other indices in ascending order.
std::vector<int> rows_in_short_view(int screen_rows, int cursor_row,
                                    const std::function<bool(int, int)>& same,
                                    const std::function<bool(int)>& blank) {
    auto choose = [&] {
        for (int r = screen_rows - 1; r >= 1; --r)
            if (same(r, r - 1)) return r;
        for (int r = screen_rows - 1; r >= 0; --r)
            if (blank(r)) return r;
        // Of 25 rows, cursor row 24 drops row 0; row 23 drops row 24.
        return cursor_row >= screen_rows - 1 ? 0 : screen_rows - 1;
    };
    int left_out = choose();
    std::vector<int> rows;
    for (int r = 0; r < screen_rows; ++r)
        if (r != left_out) rows.push_back(r);
    return rows;
}

}  // namespace pc
