// The entry field on the virtual PC: keys come from the BIOS keyboard buffer, the field is
// read back from screen memory and from the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tui/field.h"
#include "tui/screen_board.h"

namespace {

struct FieldCase {
    const char* name;
    const char* preset;
    int kind;
    int width;
    int insert;  // insert_mode on entry
    std::vector<std::uint16_t> keys;
    int result;
    const char* text;
};

using namespace keys;

const FieldCase CASES[] = {
    {"first digit replaces the preset", "512", FIELD_DIGITS, 3, 1, {ch('7'), ENTER}, 1, "7"},
    {"insert into a full field is ignored", "512", FIELD_DIGITS, 3, 1, {LEFT, ch('7'), ENTER}, 1, "512"},
    {"overwrite replaces under the cursor", "512", FIELD_DIGITS, 3, 0, {LEFT, ch('7'), ENTER}, 1, "517"},
    {"backspace first edits the preset", "512", FIELD_DIGITS, 3, 1, {BKSP, ENTER}, 1, "51"},
    {"end then enter keeps the preset", "512", FIELD_DIGITS, 3, 1, {END, ENTER}, 1, "512"},
    {"a refused first key still discards the preset", "512", FIELD_DIGITS, 3, 1, {ch('x'), ENTER}, 0, ""},
    {"escape leaves the edited text", "512", FIELD_DIGITS, 3, 1, {BKSP, ch('9'), ESC}, 0, "519"},
    {"enter on an emptied field is escape", "12", FIELD_DIGITS, 3, 1, {BKSP, BKSP, ENTER}, 0, ""},
    {"home and del", "512", FIELD_DIGITS, 3, 1, {HOME, DEL, ENTER}, 1, "12"},
    {"del at the end does nothing", "512", FIELD_DIGITS, 3, 1, {DEL, ENTER}, 1, "512"},
    {"insert at the start", "512", FIELD_DIGITS, 5, 1, {HOME, ch('9'), ENTER}, 1, "9512"},
    {"overwrite at the end appends", "51", FIELD_DIGITS, 3, 0, {END, ch('7'), ch('8'), ENTER}, 1, "517"},
    {"left and right stop at the ends", "12", FIELD_DIGITS, 4, 1,
     {LEFT, LEFT, LEFT, ch('3'), RIGHT, RIGHT, RIGHT, ch('4'), ENTER}, 1, "3124"},
    {"any-character field takes letters", "S", FIELD_ANY, 1, 1, {ch('n'), ENTER}, 1, "n"},
    {"control characters are ignored", "", FIELD_ANY, 3, 1, {ch('\x07'), ch('a'), ENTER}, 1, "a"},
    {"extended keys do not discard the preset", "34", FIELD_DIGITS, 2, 1, {F3, ENTER}, 1, "34"},
};

TEST(EditField, KeyCasesTable) {
    for (const FieldCase& c : CASES) {
        ScreenBoard b;
        insert_mode = c.insert;
        b.front.script = c.keys;
        char text[8] = {};
        std::strcpy(text, c.preset);
        con_gotoxy(10, 5);
        int result = edit_field(text, c.kind, c.width, 15, 4);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(std::string(text), c.text) << c.name;
        EXPECT_EQ(b.front.next, c.keys.size()) << c.name << ": keys left unread";
    }
    insert_mode = 1;
}

// The preset is shown highlighted (bit 7) and padded to the width; after a key the text is
// plain, the stale cells are blanked and the cursor stands after the text.
TEST(EditField, DrawsPresetThenPlainTextAtTheCursor) {
    ScreenBoard b;
    insert_mode = 1;
    con_gotoxy(20, 7);
    char text[6] = "512";
    b.front.script = {BKSP};  // the run ends while the field waits for its second key
    try {
        edit_field(text, FIELD_DIGITS, 5, 15, 5);
    } catch (const pc::RunEnded&) {
    }
    EXPECT_EQ(b.text(20, 7, 5), "51   ");
    EXPECT_EQ(b.attr(20, 7), 0x5F);  // plain white on magenta after the first key
    EXPECT_EQ(b.attr(24, 7), 0x5F);
    EXPECT_EQ(b.m->bda(0x50), 22 - 1);  // cursor column (0-based) after "51"
    EXPECT_EQ(b.m->bda(0x51), 7 - 1);

    ScreenBoard fresh;
    con_gotoxy(20, 7);
    char preset[6] = "512";
    try {
        edit_field(preset, FIELD_DIGITS, 5, 15, 5);
    } catch (const pc::RunEnded&) {
    }
    EXPECT_EQ(fresh.text(20, 7, 5), "512  ");
    EXPECT_EQ(fresh.attr(20, 7), 0xDF);  // bit 7: bright background after bright_backgrounds
    EXPECT_EQ(fresh.attr(23, 7), 0x5F);  // the padding is plain
}

// Ins switches the mode for the whole program, and the next field shows it by its cursor.
TEST(EditField, InsertModeCarriesToLaterFieldsWithItsCursorShape) {
    ScreenBoard b;
    insert_mode = 1;
    char first[4] = "12";
    b.front.script = {INS, ENTER};
    con_gotoxy(1, 1);
    edit_field(first, FIELD_DIGITS, 3, 15, 4);
    EXPECT_EQ(insert_mode, 0);

    char second[4] = "34";
    b.front.script.push_back(ENTER);
    edit_field(second, FIELD_DIGITS, 3, 15, 4);
    std::uint16_t overwrite_shape = b.m->bda_word(0x60);

    b.front.script.insert(b.front.script.end(), {INS, ENTER});
    edit_field(second, FIELD_DIGITS, 3, 15, 4);
    EXPECT_EQ(insert_mode, 1);
    std::uint16_t insert_shape = b.m->bda_word(0x60);
    EXPECT_NE(overwrite_shape, insert_shape);
    EXPECT_EQ(overwrite_shape & 0x1F00, 0);  // block: starts at scan line 0
    insert_mode = 1;
}

// The field reads keys already waiting: nothing is flushed first.
TEST(EditField, TakesKeysTypedAhead) {
    ScreenBoard b;
    insert_mode = 1;
    b.typed_ahead({ch('4'), ch('2'), ENTER});
    char text[4] = "7";
    con_gotoxy(1, 1);
    EXPECT_EQ(edit_field(text, FIELD_DIGITS, 3, 15, 4), 1);
    EXPECT_EQ(std::string(text), "42");
}

}  // namespace
