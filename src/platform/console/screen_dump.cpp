// The screen as text and as attributes, in the form of the headless --screen-out and
// --attrs-out files and of the --screen-log: the visible page's first 25 rows, 80 cells each.
#include "platform/console/screen_dump.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace pc {
namespace {

// Each code page 437 character's text in UTF-8.
struct Utf8 {
    char bytes[4];
    std::uint8_t length;
};
const std::array<Utf8, 256>& utf8_of_codes() {
    static const auto TABLE = [] {
        std::array<Utf8, 256> t{};
        for (int code = 0; code < 256; ++code) {
            std::string text = utf8_encode(cp437_to_unicode(static_cast<std::uint8_t>(code)));
            t[code].length = static_cast<std::uint8_t>(text.size());
            text.copy(t[code].bytes, sizeof t[code].bytes);
        }
        return t;
    }();
    return TABLE;
}

constexpr std::size_t ROW_TEXT_BYTES = DUMP_COLUMNS * sizeof(Utf8::bytes);

// The text of screen row `row` of a screen of `columns` whose first cell is at `base` (blanks
// beyond a narrow screen) into `line` (ROW_TEXT_BYTES at least), with where each cell's text
// begins and the end in `offsets` (DUMP_COLUMNS + 1); returns its length.
std::size_t row_text(const Machine& m, int columns, std::uint32_t base, int row, char* line,
                     std::uint16_t* offsets) {
    const auto& table = utf8_of_codes();
    std::size_t n = 0;
    for (int col = 0; col < DUMP_COLUMNS; ++col) {
        const std::uint8_t code =
            col >= columns ? 0x20 : m.memory.read8(base + static_cast<std::uint32_t>(row * columns + col) * 2);
        const Utf8& u = table[code];
        offsets[col] = static_cast<std::uint16_t>(n);
        std::memcpy(line + n, u.bytes, sizeof u.bytes);
        n += u.length;
    }
    offsets[DUMP_COLUMNS] = static_cast<std::uint16_t>(n);
    return n;
}

// The first of `count` cells (code, attribute) whose code differs between `a` and `b`
// (`count` if none): four cells at a time while their codes are the same.
int first_changed_code(const std::uint8_t* a, const std::uint8_t* b, int count) {
    constexpr std::uint64_t CODES =  // the bytes at even addresses
        std::endian::native == std::endian::little ? 0x00FF00FF00FF00FFull : 0xFF00FF00FF00FF00ull;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + 2 * i, sizeof x);
        std::memcpy(&y, b + 2 * i, sizeof y);
        if ((x ^ y) & CODES) break;
    }
    while (i < count && a[2 * i] == b[2 * i]) ++i;
    return i;
}
}  // namespace

std::vector<std::string> screen_text_lines(const Machine& m) {
    const int columns = video_columns(m);
    const std::uint32_t base = screen_base(m);
    std::vector<std::string> lines;
    char line[ROW_TEXT_BYTES];
    std::array<std::uint16_t, DUMP_COLUMNS + 1> offsets;
    for (int row = 0; row < DUMP_ROWS; ++row) lines.emplace_back(line, row_text(m, columns, base, row, line, offsets.data()));
    return lines;
}

std::vector<std::string> screen_attr_lines(const Machine& m) {
    static const char HEX[] = "0123456789ABCDEF";
    const int columns = video_columns(m);
    const std::uint32_t base = screen_base(m);
    std::vector<std::string> lines;
    for (int row = 0; row < DUMP_ROWS; ++row) {
        std::string line;
        for (int col = 0; col < DUMP_COLUMNS; ++col) {
            // Beyond a narrow screen: the attribute of a blank, 00h.
            const int attr =
                col >= columns ? 0 : m.memory.read8(base + static_cast<std::uint32_t>(row * columns + col) * 2 + 1);
            line += HEX[attr >> 4];
            line += HEX[attr & 15];
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

int ScreenTextLog::closest_version(const History& h, std::uint32_t at, int columns, const std::uint8_t* cells,
                                  int shown, int* first, int* last) {
    int found = -1;
    int best_length = INT32_MAX;
    for (int k = 0; k < VERSIONS; ++k) {
        const Row& v = h.versions[h.order[k]];
        if (v.columns != columns || v.at != at) continue;
        const int f = first_changed_code(v.cells.data(), cells, shown);
        int l = shown - 1;
        if (f < shown)
            while (v.cells[2 * static_cast<std::size_t>(l)] == cells[2 * l]) --l;
        else
            l = f - 1;
        if (l - f < best_length) {
            best_length = l - f;
            found = k;
            *first = f;
            *last = l;
        }
    }
    return found;
}

void ScreenTextLog::remake_span(Row& row, const std::uint8_t* cells, int first, int last) {
    const auto& table = utf8_of_codes();
    auto& offsets = row.offsets;
    const std::size_t from = offsets[static_cast<std::size_t>(first)];
    const std::size_t to = offsets[static_cast<std::size_t>(last) + 1];
    char middle[ROW_TEXT_BYTES];
    std::size_t n = 0;
    for (int col = first; col <= last; ++col) {
        offsets[static_cast<std::size_t>(col)] = static_cast<std::uint16_t>(from + n);
        const std::uint8_t code = cells[2 * col];
        if (code >= 0x20 && code < 0x7F) {  // printable ASCII is its own text
            middle[n++] = static_cast<char>(code);
            continue;
        }
        const Utf8& u = table[code];
        std::memcpy(middle + n, u.bytes, sizeof u.bytes);
        n += u.length;
    }
    row.text.replace(from, to - from, middle, n);
    const int delta = static_cast<int>(n) - static_cast<int>(to - from);
    if (delta != 0)
        for (std::size_t col = static_cast<std::size_t>(last) + 1; col < offsets.size(); ++col)
            offsets[col] = static_cast<std::uint16_t>(offsets[col] + delta);
}

void ScreenTextLog::append(const Machine& m, std::string* out) {
    const int columns = video_columns(m);
    const std::uint32_t base = screen_base(m);
    const int shown = std::min(columns, DUMP_COLUMNS);
    static_assert(sizeof(Row::cells) == 2 * DUMP_COLUMNS);
    rows_.resize(DUMP_ROWS);
    for (int row = 0; row < DUMP_ROWS; ++row) {
        History& h = rows_[static_cast<std::size_t>(row)];
        const std::uint32_t at = base + static_cast<std::uint32_t>(row * columns) * 2;
        const std::size_t span = static_cast<std::size_t>(shown) * 2;
        // A row that does not wrap at the end of memory can be compared with what it was.
        const bool comparable = shown > 0 && std::uint64_t{at} + span <= MEMORY_BYTES;
        const std::uint8_t* cells = m.memory.data() + (comparable ? at : 0);
        if (comparable) {
            // As on the last screen, or as on one of the screens before it: its text as it was.
            int found = -1;
            for (int k = 0; k < VERSIONS && found < 0; ++k) {
                const Row& v = h.versions[h.order[k]];
                if (v.columns == columns && v.at == at && std::memcmp(v.cells.data(), cells, span) == 0) found = k;
            }
            // Otherwise the version logged longest ago becomes this one, made from the version
            // with the shortest run of changed characters: only the characters from the first
            // to the last that changed are made again, the text before and after them is
            // kept (a changed attribute alone changes no text).
            if (found < 0) {
                int first = 0, last = 0;
                found = closest_version(h, at, columns, cells, shown, &first, &last);
                if (found >= 0) {
                    Row& kept = h.versions[h.order[VERSIONS - 1]];
                    if (found != VERSIONS - 1) {
                        kept = h.versions[h.order[found]];
                        found = VERSIONS - 1;
                    }
                    if (first <= last) remake_span(kept, cells, first, last);
                    std::memcpy(kept.cells.data(), cells, span);
                }
            }
            if (found >= 0) {
                h.promote(found);
                out->append(h.versions[h.order[0]].text);
                continue;
            }
        }
        // Made in full, in place of the version logged longest ago.
        h.promote(VERSIONS - 1);
        Row& kept = h.versions[h.order[0]];
        char line[ROW_TEXT_BYTES + 1];
        std::size_t n = row_text(m, columns, base, row, line, kept.offsets.data());
        line[n++] = '\n';
        out->append(line, n);
        if (comparable) {
            kept.at = at;
            kept.columns = columns;
            std::memcpy(kept.cells.data(), cells, span);
            kept.text.assign(line, n);
        } else {
            kept.columns = 0;
        }
    }
}

}  // namespace pc
