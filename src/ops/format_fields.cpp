// Number and yes/no fields shared by the track format and its special options.
#include "ops/format_fields.h"

#include <cstring>

#include "fdc/platform.h"
#include "lang/text.h"
#include "tui/field.h"

namespace {

constexpr int FIELD_FG = 15;
constexpr int FIELD_BG = 5;

const Text YES_LETTER = {"S", "Y"};

}  // namespace

int format_number_field(int x, int y, const char* preset, int width, long* value) {
    char text[8] = {};
    // The zeroed 8-byte buffer keeps its terminator only while width is at most 7; a longer preset
    // is cut to width.
    std::strncpy(text, preset, static_cast<std::size_t>(width));
    con_gotoxy(x, y);
    int ok = edit_field(text, FIELD_DIGITS, width, FIELD_FG, FIELD_BG);
    con_textcolor(FIELD_FG);
    if (!ok) return 0;
    long v = 0;
    // Builds the value digit by digit, so "108" gives 1, 10, 108; upper limits such as 255 are
    // left to the callers.
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) v = v * 10 + (*c - '0');
    *value = v;
    return 1;
}

int format_yes_no_field(int x, int y, int* yes) {
    char text[2] = {*yes ? tr(YES_LETTER)[0] : 'N', 0};
    con_gotoxy(x, y);
    int ok = edit_field(text, FIELD_ANY, 1, FIELD_FG, FIELD_BG);
    con_textcolor(FIELD_FG);
    // Leaving here keeps the caller's *yes as it was.
    if (!ok) return 0;
    *yes = !(text[0] == 'n' || text[0] == 'N');
    return 1;
}
