// Saving the user's screen at start-up and giving it back at exit, on the virtual PC's BIOS
// data area, INT 10h and screen memory.
#include <gtest/gtest.h>

#include <vector>

#include "shell/screen_state.h"
#include "tui/screen_board.h"

namespace {

pc::MachineOptions video(int mode, int rows = 25) {
    pc::MachineOptions o;
    o.video_mode = mode;
    o.rows = rows;
    return o;
}

std::vector<std::uint8_t> bytes_at(const ScreenBoard& b, std::uint32_t phys, std::size_t count) {
    const std::uint8_t* p = b.m->memory.data() + phys;
    return std::vector<std::uint8_t>(p, p + count);
}

void fill_bytes(ScreenBoard& b, std::uint32_t phys, std::size_t count, std::uint8_t seed) {
    for (std::size_t i = 0; i < count; ++i)
        b.m->memory.write8(static_cast<std::uint32_t>(phys + i), static_cast<std::uint8_t>(seed + i * 7));
}

int mode_of(const ScreenBoard& b) { return b.m->bda(0x49) & 0x7F; }
bool blinking(const ScreenBoard& b) { return (b.m->bda(0x65) & 0x20) != 0; }

// Colour text mode: the user's screen, cursor and blinking come back after the program has
// drawn over them and switched to bright backgrounds.
TEST(ScreenState, Mode3SaveAndRestoreGiveBackScreenCursorAndBlinking) {
    ScreenBoard b(video(3));
    fill_bytes(b, 0xB8000, 4000, 1);
    auto user = bytes_at(b, 0xB8000, 4000);
    b.m->set_bda(0x50, 12);
    b.m->set_bda(0x51, 6);

    screen_state(SCREEN_SAVE);
    screen_state(SCREEN_RESHOW);
    EXPECT_EQ(mode_of(b), 3);
    EXPECT_EQ(bytes_at(b, 0xB8000, 4000), user) << "no mode change, the screen stays";

    con_textattr(0x1F);
    con_clrscr();
    con_gotoxy(40, 20);
    Regs r;
    r.ax = 0x1003;  // bright backgrounds, as the main loop sets them
    call_interrupt(0x10, r);
    ASSERT_FALSE(blinking(b));

    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(bytes_at(b, 0xB8000, 4000), user);
    EXPECT_EQ(b.m->bda(0x50), 12);
    EXPECT_EQ(b.m->bda(0x51), 6);
    EXPECT_TRUE(blinking(b));
    EXPECT_EQ(mode_of(b), 3);
}

// Monochrome: the copy comes from B000h, the mode is not changed, blinking comes back.
TEST(ScreenState, Mode7CopiesFromB000WithoutModeChange) {
    ScreenBoard b(video(7));
    fill_bytes(b, 0xB0000, 4000, 3);
    fill_bytes(b, 0xB8000, 4000, 99);
    auto user = bytes_at(b, 0xB0000, 4000);

    screen_state(SCREEN_SAVE);
    screen_state(SCREEN_RESHOW);
    EXPECT_EQ(mode_of(b), 7);
    EXPECT_EQ(bytes_at(b, 0xB0000, 4000), user);

    con_textattr(0x70);
    con_clrscr();
    b.m->set_bda(0x65, static_cast<std::uint8_t>(b.m->bda(0x65) & ~0x20));
    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(mode_of(b), 7);
    EXPECT_EQ(bytes_at(b, 0xB0000, 4000), user);
    EXPECT_TRUE(blinking(b));
}

// Mode 2 (80 x 25 grey): saved, mode 3 set, the text shown again; at exit mode 2 and the text.
TEST(ScreenState, Mode2IsSwitchedToMode3AndBackWithItsText) {
    ScreenBoard b(video(2));
    fill_bytes(b, 0xB8000, 4000, 5);
    auto user = bytes_at(b, 0xB8000, 4000);

    screen_state(SCREEN_SAVE);
    EXPECT_EQ(mode_of(b), 3);
    screen_state(SCREEN_RESHOW);
    EXPECT_EQ(mode_of(b), 3);
    EXPECT_EQ(bytes_at(b, 0xB8000, 4000), user) << "the saved text under the first screens";

    con_textattr(0x1F);
    con_clrscr();
    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(mode_of(b), 2);
    EXPECT_EQ(bytes_at(b, 0xB8000, 4000), user);
}

// A graphics mode is not copied; the program runs in mode 3 and mode 13h comes back at exit.
TEST(ScreenState, Mode13hIsNotCopiedAndIsSetAgainAtExit) {
    ScreenBoard b(video(0x13));
    fill_bytes(b, 0xA0000, 64, 9);
    screen_state(SCREEN_SAVE);
    screen_state(SCREEN_RESHOW);
    EXPECT_EQ(mode_of(b), 3);
    con_textattr(0x1F);
    con_clrscr();
    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(mode_of(b), 0x13);
}

// 80 x 50: exactly (49 + 1) x 80 x 2 = 8000 bytes go out and come back, no mode change.
TEST(ScreenState, FiftyRowScreenSavesAndRestores8000Bytes) {
    ScreenBoard b(video(3, 50));
    ASSERT_EQ(b.m->bda(0x84), 49);
    fill_bytes(b, 0xB8000, 8002, 11);
    auto user = bytes_at(b, 0xB8000, 8000);

    screen_state(SCREEN_SAVE);
    screen_state(SCREEN_RESHOW);
    EXPECT_EQ(mode_of(b), 3);
    EXPECT_EQ(b.m->bda(0x84), 49) << "no mode change at start-up";

    for (std::uint32_t i = 0; i < 8002; ++i) b.m->memory.write8(0xB8000 + i, 0xEE);
    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(bytes_at(b, 0xB8000, 8000), user);
    EXPECT_EQ(b.m->memory.read8(0xB8000 + 8000), 0xEE) << "the copy is 8000 bytes, no more";
}

// A BIOS that leaves the rows cell at 0: 25 rows are copied and the cell reads 24 afterwards.
TEST(ScreenState, RowsCellBelow24IsRaisedAndKept) {
    ScreenBoard b(video(3));
    b.m->set_bda(0x84, 0);
    fill_bytes(b, 0xB8000, 4002, 13);
    auto user = bytes_at(b, 0xB8000, 4000);
    screen_state(SCREEN_SAVE);
    EXPECT_EQ(b.m->bda(0x84), 24);
    for (std::uint32_t i = 0; i < 4002; ++i) b.m->memory.write8(0xB8000 + i, 0xEE);
    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(bytes_at(b, 0xB8000, 4000), user);
    EXPECT_EQ(b.m->memory.read8(0xB8000 + 4000), 0xEE);
    EXPECT_GE(b.m->bda(0x84), 24);
}

// The equipment word's video bits come back; KEEP leaves the copy for another restore.
TEST(ScreenState, EquipmentBitsAndKeptCopy) {
    ScreenBoard b(video(3));
    fill_bytes(b, 0xB8000, 4000, 17);
    auto user = bytes_at(b, 0xB8000, 4000);
    std::uint16_t equipment = b.m->bda_word(0x10);
    screen_state(SCREEN_SAVE);
    b.m->set_bda_word(0x10, static_cast<std::uint16_t>(equipment | 0x30));
    screen_state(SCREEN_RESTORE_KEEP);
    EXPECT_EQ(b.m->bda_word(0x10), equipment);
    EXPECT_EQ(bytes_at(b, 0xB8000, 4000), user);
    con_textattr(0x1F);
    con_clrscr();
    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(bytes_at(b, 0xB8000, 4000), user) << "the kept copy is still there";
    con_clrscr();
    auto cleared = bytes_at(b, 0xB8000, 4000);
    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(bytes_at(b, 0xB8000, 4000), cleared) << "released after FREE";
    screen_state(99);  // any other mode does nothing
}

}  // namespace

namespace {

// No memory for the copy: the mode, page and cursor still come back.
TEST(ScreenState, WithoutMemoryModeAndCursorStillComeBack) {
    pc::MachineOptions o = video(2);
    o.free_paragraphs = 1;
    ScreenBoard b(o);
    b.m->set_bda(0x50, 7);
    b.m->set_bda(0x51, 3);
    screen_state(SCREEN_SAVE);
    screen_state(SCREEN_RESHOW);
    EXPECT_EQ(mode_of(b), 3);
    con_gotoxy(30, 20);
    screen_state(SCREEN_RESTORE_FREE);
    EXPECT_EQ(mode_of(b), 2);
    EXPECT_EQ(b.m->bda(0x50), 7);
    EXPECT_EQ(b.m->bda(0x51), 3);
}

}  // namespace

namespace {

// The whole program from the DOS prompt and back, in the video modes a user may leave.
TEST(ScreenStateProgram, UserScreenBackAfterARunInEachTextMode) {
    struct {
        int mode, rows;
        std::uint32_t screen;
        std::size_t bytes;
    } const cases[] = {{3, 25, 0xB8000, 4000}, {7, 25, 0xB0000, 4000}, {2, 25, 0xB8000, 4000},
                       {3, 50, 0xB8000, 8000}};
    for (const auto& c : cases) {
        pc::MachineOptions o = one_floppy_pc();
        o.video_mode = c.mode;
        o.rows = c.rows;
        o.shift = true;
        ScreenBoard b(o);
        fill_bytes(b, c.screen, c.bytes, 21);
        auto user = bytes_at(b, c.screen, c.bytes);
        b.keys({keys::ALT_X});
        EXPECT_EQ(b.run_program(), 0) << c.mode;
        EXPECT_EQ(mode_of(b), c.mode);
        EXPECT_EQ(b.m->bda(0x84), c.rows - 1);
        EXPECT_EQ(bytes_at(b, c.screen, c.bytes), user) << "mode " << c.mode << " rows " << c.rows;
        EXPECT_TRUE(blinking(b)) << c.mode;
    }
}

// In mode 7 the program draws and shades on B000h.
TEST(ScreenStateProgram, MonochromeRunDrawsOnB000) {
    pc::MachineOptions o = one_floppy_pc();
    o.video_mode = 7;
    o.shift = true;
    o.country = 1;
    ScreenBoard b(o);
    b.keys({keys::ch('6')});  // the sector read dialog stays up waiting for its first field
    EXPECT_EQ(b.run_program(), -1);
    EXPECT_EQ(mode_of(b), 7);
    EXPECT_EQ(b.base(), 0xB0000u);
    EXPECT_EQ(b.text(9, 10, 14), " ADVANCED LOW ");
    EXPECT_EQ(b.ch(23, 7), 0xDA) << "the read dialog's frame";
    EXPECT_EQ(b.attr(66, 8), 0x07) << "its shadow";
}

}  // namespace
