// The screen's text for a log of many screens (the headless --screen-log): the same text as
// screen_text_lines() (console.h), made row by row from the cells, where most rows are as
// they were on the last screen or on one of the screens before it (a list shown and left, a
// pop-up opened and closed). Each row's text is kept with the cells it was made from, in a
// few versions: a row as one of them costs a compare, and a changed row only the text of
// its characters from the first to the last that changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace pc {

class Machine;

class ScreenTextLog {
public:
    // Appends the visible screen's first DUMP_ROWS rows to `out`, each ended by '\n'.
    void append(const Machine& m, std::string* out);

private:
    struct Row {
        std::uint32_t at = 0;
        int columns = 0;  // 0: nothing kept
        std::array<std::uint8_t, 2 * DUMP_COLUMNS> cells{};
        std::string text;
        std::array<std::uint16_t, DUMP_COLUMNS + 1> offsets{};  // where each cell's text begins, and the end
    };
    static constexpr int VERSIONS = 3;
    struct History {
        std::array<Row, VERSIONS> versions;
        std::array<std::uint8_t, VERSIONS> order{0, 1, 2};  // indexes, last logged first
        void promote(int k) {  // order[k] becomes the last logged
            const std::uint8_t v = order[static_cast<std::size_t>(k)];
            for (int i = k; i > 0; --i) order[static_cast<std::size_t>(i)] = order[static_cast<std::size_t>(i - 1)];
            order[0] = v;
        }
    };
    // Of the versions of a row kept at `at` for `columns`, the one whose changed characters
    // against `cells` span the fewest (-1: none kept there), and that span.
    static int closest_version(const History& h, std::uint32_t at, int columns, const std::uint8_t* cells,
                               int shown, int* first, int* last);
    // Makes the text of characters `first` to `last` of a kept row again from `cells`.
    static void remake_span(Row& row, const std::uint8_t* cells, int first, int last);

    std::vector<History> rows_;
};

}  // namespace pc
