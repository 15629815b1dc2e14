// The editor's commands on the virtual PC: new size, undo, sections, the three fills, and the
// random generator seeded from the BIOS tick count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor_board.h"
#include "editor/editor_commands.h"

namespace {

using namespace keys;

// EEh is neither zero nor a value the tests expect an editor command to write at the places they
// check, so an untouched byte can be told from a cleared one.
std::uint8_t ones(std::uint32_t) { return 0xEE; }

// One row of the new-size table. zero_from is inclusive and zero_to exclusive; equal values mean
// nothing is zeroed, and the byte at zero_to must still hold EEh.
struct SizeCase {
    const char* name;
    std::uint16_t start;
    const char* typed;
    std::uint16_t size;
    std::uint32_t zero_from, zero_to;  // bytes that must now be 00h
};

TEST(EditorCommands, NewSizeTable) {
    const SizeCase cases[] = {
        {"0 empties the buffer", 512, "0", 0, 0, 0},
        {"99999 is cut to 32768", 512, "99999", 32768, 512, 32768},
        {"40000 is cut to 32768", 512, "40000", 32768, 512, 32768},
        {"300 after 200 zeroes 200-299", 200, "300", 300, 200, 300},
        {"smaller keeps the bytes", 512, "100", 100, 0, 0},
    };
    for (const SizeCase& c : cases) {
        EditorBoard b(c.start);
        // The whole 32 KB is filled, not just the first c.start bytes, so that zeroing past the
        // new size shows up.
        b.fill(32768, ones);
        // All four position fields start away from zero, so the checks below can see them being
        // reset.
        editor_state.top_line = 16;
        editor_state.cursor_row = 3;
        editor_state.cursor_col = 5;
        editor_state.ascii_pane = 1;
        // Built by hand because EditorBoard::run takes an initializer list, which cannot hold a
        // number of keys known only at run time.
        std::vector<std::uint16_t> script = {F8};
        for (const char* p = c.typed; *p; ++p) script.push_back(ch(*p));
        script.push_back(ENTER);
        b.front.script = script;
        // The script has no ESC, so running out of keys is the expected way out and the exception
        // is swallowed.
        try {
            buffer_editor(b.buffer, &b.size);
        } catch (const pc::RunEnded&) {
        }
        EXPECT_EQ(b.size, c.size) << c.name;
        for (std::uint32_t i = c.zero_from; i < c.zero_to; ++i)
            if (b.byte(i) != 0) {
                ADD_FAILURE() << c.name << ": byte " << i << " not zeroed";
                break;
            }
        // With zero_to at 32768 the next byte lies outside the buffer and is not looked at.
        if (c.zero_to < 32768) {
            EXPECT_EQ(b.byte(c.zero_to), 0xEE) << c.name << ": zeroed too far";
        }
        if (c.zero_from > 0) {
            EXPECT_EQ(b.byte(c.zero_from - 1), 0xEE) << c.name;
        }
        // The cursor goes to the first byte of the screen, hexadecimal pane.
        EXPECT_EQ(editor_state.cursor_row, 0) << c.name;
        EXPECT_EQ(editor_state.cursor_col, 0) << c.name;
        EXPECT_EQ(editor_state.ascii_pane, 0) << c.name;
        EXPECT_LT(editor_state.top_line, std::max(1, editor_line_count(b.size))) << c.name;
        EXPECT_GE(editor_state.top_line, 0) << c.name;
    }
}

TEST(EditorCommands, NewSizeOnScreen) {
    spanish = 0;
    EditorBoard b(200);
    b.run({F8, ch('3'), ch('0'), ch('0'), ENTER});
    EXPECT_EQ(b.text(58, 22, 5), "  300") << "right-aligned in five characters";

    b.run({F8, ch('0'), ENTER});
    EXPECT_EQ(b.size, 0);
    EXPECT_EQ(b.row(2), std::string(80, ' '));
    EXPECT_EQ(b.text(58, 22, 5), "    0");
    // cursor_y adds 1 to the row in the BIOS data area, so 64 means a stored row of 63.
    EXPECT_EQ(b.cursor_y(), 64) << "cursor hidden below the screen";

    // ESC in the field keeps the size but still moves the cursor home.
    b.size = 512;
    // Set away from 0 so that the move home is visible even though ESC drops the typed digit.
    editor_state.cursor_col = 7;
    b.run({F8, ch('9'), ESC});
    EXPECT_EQ(b.size, 512);
    EXPECT_EQ(editor_state.cursor_col, 0);
}

// Shrinking then growing zeroes what came back.
TEST(EditorCommands, ShrinkThenGrowZeroesTheGap) {
    EditorBoard b(512);
    b.fill(32768, ones);
    // 512 to 100 and back to 512: bytes 100-511 held EEh before the shrink and must come back as
    // 00h, while 99 and 512 lie just outside the gap.
    b.run({F8, ch('1'), ch('0'), ch('0'), ENTER, F8, ch('5'), ch('1'), ch('2'), ENTER});
    EXPECT_EQ(b.size, 512);
    EXPECT_EQ(b.byte(99), 0xEE);
    for (std::uint32_t i = 100; i < 512; ++i) ASSERT_EQ(b.byte(i), 0) << i;
    EXPECT_EQ(b.byte(512), 0xEE);
}

// F2 returns size and bytes to the state at this entry to the editor, twice the same as once.
TEST(EditorCommands, UndoRestoresEntryStateEveryTime) {
    spanish = 1;
    EditorBoard b(300);
    b.fill(32768, ones);
    auto original = b.bytes(0, 300);
    std::string message;
    // The message has to be read from inside the wait, because the pop-up is closed again before
    // run returns.
    b.front.on_wait = [&](pc::Machine&) { message = b.text(22, 10, 33); };
    // The shrink to 40 and growth to 300 zero bytes 40-299, so F2 has to bring back contents as
    // well as size.
    b.run({F6, F8, ch('4'), ch('0'), ENTER, F8, ch('3'), ch('0'), ch('0'), ENTER, F2});
    EXPECT_EQ(b.size, 300);
    EXPECT_EQ(b.bytes(0, 300), original);
    EXPECT_EQ(message, "Anulados los cambios en el buffer") << "shown during the wait";
    EXPECT_EQ(b.text(3, 10, 4), "0080") << "and closed after it";

    // A second run is a new entry, and its undo state equals the original only because the first
    // run ended restored.
    b.run({F7, F2, F5, F2, F2});
    EXPECT_EQ(b.size, 300);
    EXPECT_EQ(b.bytes(0, 300), original);
    EXPECT_GE(b.front.waits_ms_total, 1000);
    EXPECT_EQ(b.text(3, 22, 16), "F2:     Deshacer");
}

// No undo copy for an empty buffer: no F2 line, F2 does nothing.
TEST(EditorCommands, NoUndoForEmptyBuffer) {
    spanish = 0;
    EditorBoard b(0);
    // The size at entry decides: growing to 64 afterwards does not create an undo copy, so F2
    // leaves 64.
    b.run({F8, ch('6'), ch('4'), ENTER, F2});
    EXPECT_EQ(b.size, 64);
    EXPECT_EQ(b.text(3, 22, 12), std::string(12, ' '));
}

TEST(EditorCommands, FillsCoverWholeLines) {
    EditorBoard b(40);
    b.fill(64, ones);
    b.run({F6});
    // 40 bytes take three lines of 16, so the fill reaches byte 47 and stops before 48.
    for (std::uint32_t i = 0; i < 48; ++i) EXPECT_EQ(b.byte(i), i) << i;
    EXPECT_EQ(b.byte(48), 0xEE);
    EXPECT_EQ(b.size, 40);
    EXPECT_EQ(b.text(10, 4, 2), "20") << "shown at the next redraw";

    b.run({F5});
    for (std::uint32_t i = 0; i < 48; ++i) EXPECT_EQ(b.byte(i), 0) << i;
    EXPECT_EQ(b.byte(48), 0xEE);

    EditorBoard big(600);
    big.run({F6});
    EXPECT_EQ(big.byte(256), 0x00);
    EXPECT_EQ(big.byte(511), 0xFF);
    // 600 bytes round up to 608; the last one, 607 = 25Fh, gets its low byte 5Fh.
    EXPECT_EQ(big.byte(607), 0x5F);
}

// The shift register: new top bit = bit 0 XOR bit 7, seeded from the tick count word.
std::vector<std::uint8_t> model_bytes(std::uint16_t seed, int count) {
    std::vector<std::uint8_t> out;
    std::uint32_t s = seed;
    for (int i = 0; i < count; ++i) {
        // From 1234h the states are 091Ah, 048Dh, 0246h, 0123h, then 8091h, where bit 0 is 1 and
        // bit 7 is 0; the high bytes give 09h, 04h, 02h, 01h, 80h. A zero state would stay zero.
        s = (s >> 1) | (((s ^ (s >> 7)) & 1u) << 15);
        out.push_back(static_cast<std::uint8_t>(s >> 8));
    }
    return out;
}

TEST(EditorCommands, RandomFillIsTheShiftRegisterSeededFromTicks) {
    EditorBoard b(32);
    // The tick count must be in place before the first F7, which takes the seed from it.
    b.m->set_bda_word(0x6C, 0x1234);
    b.run({F7});
    auto first = b.bytes(0, 32);
    EXPECT_EQ(first, model_bytes(0x1234, 32));

    b.run({F7});
    auto second = b.bytes(0, 32);
    EXPECT_NE(first, second) << "the generator goes on, it is not seeded again";
    auto both = model_bytes(0x1234, 64);
    EXPECT_EQ(second, std::vector<std::uint8_t>(both.begin() + 32, both.end()));

    // The same tick count gives the same sequence in a new run.
    EditorBoard again(32);
    // The test counts on a new board making the generator take its seed afresh.
    again.m->set_bda_word(0x6C, 0x1234);
    again.run({F7});
    EXPECT_EQ(again.bytes(0, 32), first);
}

TEST(EditorCommands, RandomBelowScalesToN) {
    EditorBoard b(0);
    random_reset();
    b.m->set_bda_word(0x6C, 0x8001);
    std::uint32_t s = 0x8001;
    for (int i = 0; i < 50; ++i) {
        s = (s >> 1) | (((s ^ (s >> 7)) & 1u) << 15);
        // Multiplying by n and keeping the part above 16 bits gives 0 to n - 1. The first state
        // here is C000h: 49152 * 10 >> 16 = 7.
        EXPECT_EQ(random_below(10), (s * 10) >> 16);
    }
}

struct SectionCase {
    std::uint16_t size;
    const char* typed;
    int top_line;
};

TEST(EditorCommands, NewSectionTable) {
    const SectionCase cases[] = {
        {300, "2", 16}, {300, "9", 18}, {300, "0", 0}, {300, "1", 0}, {4096, "16", 240}, {0, "3", 0},
    };
    for (const SectionCase& c : cases) {
        EditorBoard b(c.size);
        // The first ENTER opens the section dialog, the one after the digits confirms it.
        std::vector<std::uint16_t> script = {ENTER};
        for (const char* p = c.typed; *p; ++p) script.push_back(ch(*p));
        script.push_back(ENTER);
        b.front.script = script;
        try {
            buffer_editor(b.buffer, &b.size);
        } catch (const pc::RunEnded&) {
        }
        EXPECT_EQ(editor_state.top_line, c.top_line) << c.size << " section " << c.typed;
    }
}

TEST(EditorCommands, NewSectionDialogAndEscape) {
    spanish = 0;
    EditorBoard b(300);
    b.fill(512, [](std::uint32_t i) { return static_cast<std::uint8_t>(i); });
    b.run({ENTER, ch('9'), ENTER});
    EXPECT_EQ(b.text(3, 2, 4), "0120") << "line 18 alone in the first row";
    EXPECT_EQ(b.row(3), std::string(80, ' '));

    b.run({ENTER});
    EXPECT_EQ(b.text(30, 10, 17), " New section: 2  ") << "preset: the current section";
    b.run({ESC, ENTER, ESC});
    EXPECT_EQ(editor_state.top_line, 18) << "ESC changes nothing";
}

// The position is kept between uses; a buffer that became shorter starts again at line 0.
TEST(EditorCommands, ReopeningKeepsPositionUnlessBeyondTheEnd) {
    EditorBoard b(4096);
    b.run({PGDN, DOWN, RIGHT, TAB, ESC});
    ASSERT_TRUE(b.returned);
    // ESC alone moves nothing, so the fields checked next are those kept from the previous run.
    b.run({ESC});
    EXPECT_EQ(editor_state.top_line, 16);
    EXPECT_EQ(editor_state.cursor_row, 1);
    EXPECT_EQ(editor_state.cursor_col, 1);
    EXPECT_EQ(editor_state.ascii_pane, 1);
    b.size = 200;
    b.run({ESC});
    EXPECT_EQ(editor_state.top_line, 0);
    EXPECT_EQ(editor_state.ascii_pane, 1);
}

TEST(EditorCommands, AltXLeavesTheEditor) {
    EditorBoard b(100);
    b.run({ch('1'), ALT_X});
    EXPECT_TRUE(b.returned);
    // Only the high digit was typed, and the buffer was never filled, so the low digit is not
    // checked.
    EXPECT_EQ(b.byte(0) >> 4, 1);
}

TEST(EditorCommands, BlockCopyWordsThenTheOddByte) {
    EditorBoard b(0);
    FarPtr src = far_alloc(64), dst = far_alloc(64);
    for (int i = 0; i < 64; ++i) {
        far_poke(far_advance(src, i), static_cast<std::uint8_t>(i + 1));
        far_poke(far_advance(dst, i), 0xEE);
    }
    // Seven bytes make three words and one odd byte; byte 7 shows whether the copy rounds up to a
    // fourth word.
    block_copy(src, dst, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(far_peek(far_advance(dst, i)), i + 1);
    EXPECT_EQ(far_peek(far_advance(dst, 7)), 0xEE);
    block_copy(src, dst, 0);
    EXPECT_EQ(far_peek(far_advance(dst, 7)), 0xEE);
}

}  // namespace

namespace {

// DOS memory for the 32 KB buffer only: no undo copy, no F2 line, F2 does nothing.
TEST(EditorCommands, NoMemoryForUndo) {
    spanish = 0;
    pc::MachineOptions o;
    // 800h paragraphs hold the 32 KB buffer and one more holds the DOS memory block header,
    // leaving nothing for an undo copy.
    o.free_paragraphs = 0x801;
    EditorBoard b(512, o);
    // The explicit return type is needed: a lambda returning int would not convert to the function
    // pointer that fill takes.
    b.fill(512, [](std::uint32_t) -> std::uint8_t { return 0x11; });
    b.run({F5, F2});
    EXPECT_EQ(b.text(3, 22, 12), std::string(12, ' '));
    EXPECT_EQ(b.byte(0), 0x00);
    EXPECT_EQ(b.front.waits_ms_total, 0) << "no undo message";
}

}  // namespace
