// Shared fields of the sector read and write dialogs (see sector_dialog.h).
#include "ops/sector_dialog.h"

#include <cstring>

#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/sector_math.h"
#include "tui/field.h"
#include "tui/numtext.h"

// Edits the fields of a sector dialog one at a time and turns the typed text into bounded numbers.
// Each numeric question goes through ask_decimal, which prints the prompt and lets edit_field work
// right behind it; the callers then clamp or correct the result. A caller's variable changes only
// once its field is accepted, so a size code taken before ESC at the data length stays. The size
// question depends on the cursor position that show_size_table leaves behind.
const Text SIZE_VALUE_END = {"or: ", "ue: "};

namespace {

const Text SIZE_HEADING = {"Tamaño de sector:", "Sector size:"};
const char* const SIZE_TABLE[5] = {
    "  0 -> 1-128 bytes    5 ->  4096 bytes",
    "  1 ->   256 bytes    6 ->  8192 bytes",
    "  2 ->   512 bytes    7 -> 16384 bytes",
    "  3 ->  1024 bytes    8 -> 32768 bytes",
    "  4 ->  2048 bytes    Val",
};
const Text LENGTH_WORD = {"Indica", "Select"};
const Text COUNT_PROMPT = {"Nº de sectores: ", "Number of sectors: "};
const Text CYLINDER_PROMPT = {"Cilindro: ", "Cylinder: "};
const Text SIDE_PROMPT = {"Cara: ", "Side: "};

constexpr int FIELD_FG = 15;
constexpr int FIELD_BG = 4;

// Stops at the first character that is not a digit, so an empty text gives 0.
int digits_value(const char* text) {
    int value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    return value;
}

int clamp_255(int value) { return value > 255 ? 255 : value; }

void count_prompt_at() { con_gotoxy(spanish ? 19 : 16, 3); }

}  // namespace

int ask_decimal(int x, int y, const char* prompt, int width, const char* preset, int* value) {
    // strncpy adds no terminator when the preset fills the width; the zeroed array supplies it,
    // which holds for widths up to 7.
    char text[8] = {};
    std::strncpy(text, preset, static_cast<std::size_t>(width));
    con_gotoxy(x, y);
    con_puts(prompt);
    if (edit_field(text, FIELD_DIGITS, width, FIELD_FG, FIELD_BG) != 1) return 0;
    *value = digits_value(text);
    return 1;
}

int ask_yes_no(int x, int y, const char* prompt, const char* preset, int* no) {
    char text[2] = {preset[0], 0};
    con_gotoxy(x, y);
    con_puts(prompt);
    if (edit_field(text, FIELD_ANY, 1, FIELD_FG, FIELD_BG) != 1) return 0;
    *no = (text[0] == 'n' || text[0] == 'N') ? 1 : 0;
    return 1;
}

int ask_sector(int* sector) {
    int value = 0;
    if (!ask_decimal(2, 3, "Sector: ", 3, dec3_trim(static_cast<unsigned>(*sector)), &value))
        return 0;
    *sector = clamp_255(value);
    return 1;
}

void show_size_table(int row) {
    con_gotoxy(2, row);
    con_puts(tr(SIZE_HEADING));
    for (int i = 0; i < 5; ++i) {
        con_gotoxy(2, row + 1 + i);
        con_puts(SIZE_TABLE[i]);
    }
}

int ask_size(int* size_code, int* data_length) {
    show_size_table(5);
    int value = 0;  // the size-code prompt completes the table's last line
    // The column is read while the cursor still stands behind "Val" on row 10 (5 + 1 + 4), so
    // nothing may be printed between the table and this prompt.
    if (!ask_decimal(con_wherex(), 10, tr(SIZE_VALUE_END), 2,
                     dec2_trim(static_cast<unsigned>(*size_code)), &value))
        return 0;
    *size_code = value;
    // A code other than 0 leaves *data_length as it was.
    if (*size_code != 0) return 1;

    con_gotoxy(24, 10);
    con_puts(tr(LENGTH_WORD));
    if (!ask_decimal(con_wherex(), 10, " 1-128: ", 3,
                     dec3_trim(static_cast<unsigned>(*data_length)), &value))
        return 0;
    *data_length = value == 0 ? 1 : clamp_255(value);
    return 1;
}

// sector_bytes must not be 0, because corrected_count divides by it.
int ask_count(int preset, unsigned sector_bytes, int* count) {
    int value = 0;
    if (!ask_decimal(spanish ? 19 : 16, 3, tr(COUNT_PROMPT), 3,
                     dec3_trim(static_cast<unsigned>(preset)), &value))
        return 0;
    *count = corrected_count(value, sector_bytes);
    // The corrected value replaces what was typed.
    count_prompt_at();
    con_puts(tr(COUNT_PROMPT));
    con_puts(dec3_trim(static_cast<unsigned>(*count)));
    // The blanks wipe digits left from the typed value: 999 for 4096-byte sectors becomes 8, and
    // two of the 9s would still show.
    con_puts("  ");
    return 1;
}

int ask_cylinder(int preset, int* cylinder) {
    int value = 0;
    if (!ask_decimal(7, 12, tr(CYLINDER_PROMPT), 3, dec3_trim(static_cast<unsigned>(preset)),
                     &value))
        return 0;
    *cylinder = clamp_255(value);
    return 1;
}

int ask_side(int preset, int* side) {
    int value = 0;
    if (!ask_decimal(25, 12, tr(SIDE_PROMPT), 3, dec3_trim(static_cast<unsigned>(preset)),
                     &value))
        return 0;
    *side = clamp_255(value);
    return 1;
}

const char* yes_no_preset(int no) {
    if (no) return "N";
    return spanish ? "S" : "Y";
}
