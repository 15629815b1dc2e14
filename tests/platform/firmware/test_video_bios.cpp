// The video BIOS: INT 10h over screen memory and the BIOS cursor, the power-on video cells
// and the DOS prompt screen.
#include <gtest/gtest.h>

#include <string>

#include "fdc/platform.h"
#include "platform/console/console.h"
#include "platform/console/video_board.h"
#include "platform/firmware/video_bios.h"
#include "platform/machine/machine.h"

namespace {

using test::VideoBoard;

TEST(VideoBios, Int10VideoServices) {
    VideoBoard b;
    Regs r;
    // Blink is on at power-on, so switching it off first shows that the call really changes bit 5;
    // the second call then has to set it again.
    r.ax = 0x1003;
    r.bx = 0x0000;
    call_interrupt(0x10, r);
    EXPECT_EQ(b.m->bda(0x65) & 0x20, 0);  // bright backgrounds
    r.ax = 0x1003;
    r.bx = 0x0001;
    call_interrupt(0x10, r);
    EXPECT_EQ(b.m->bda(0x65) & 0x20, 0x20);  // blink

    // Calls hand their answers back in the same Regs, so it is cleared before each new request.
    r = {};
    r.ax = 0x0501;  // page 1: the console writes there
    call_interrupt(0x10, r);
    EXPECT_EQ(b.m->bda(0x62), 1);
    EXPECT_EQ(b.m->bda_word(0x4E), 0x1000);
    con_gotoxy(1, 1);
    con_puts("P1");
    // Page 1 starts 1000h bytes into screen memory: B8000h + 1000h = B9000h.
    EXPECT_EQ(b.m->memory.read8(0xB9000), 'P');
    EXPECT_EQ(b.m->bda(0x52), 2);  // page 1's cursor cell

    r = {};
    r.ax = 0x0F00;
    call_interrupt(0x10, r);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(r.bh(), 1);

    r = {};
    // Page 1 is still active here, so the zero in cell 62h below shows that a mode set goes back
    // to page 0.
    r.ax = 0x0007;  // monochrome text
    call_interrupt(0x10, r);
    EXPECT_EQ(con_screen_segment(), 0xB000);
    EXPECT_EQ(b.m->bda_word(0x63), 0x3B4);
    EXPECT_EQ(b.m->bda(0x62), 0);
    // A blank cell read as a little-endian word: character 20h in the low byte, attribute 07h in
    // the high byte.
    EXPECT_EQ(b.m->memory.read16(0xB0000), 0x0720);

    r = {};
    r.ax = 0x0013;  // any other mode is recorded
    call_interrupt(0x10, r);
    EXPECT_EQ(b.m->bda(0x49), 0x13);
    EXPECT_EQ(con_screen_segment(), 0xB800);
}

TEST(VideoBios, Int10CharacterOutput) {
    VideoBoard b;
    b.fill_pattern();
    // Saved before any output, because the scroll at the end must bring this character up to row
    // 1.
    std::uint8_t row2 = b.ch(1, 2);
    Regs r;
    r.ax = 0x0200;
    // INT 10h counts from 0 and VideoBoard's cells from 1, so this position is cell (79, 11).
    r.dx = 0x0A4E;  // row 10, column 78
    call_interrupt(0x10, r);
    r = {};
    r.ax = 0x0941;  // 'A' three times in 1Fh: runs on into the next row, cursor stays
    r.bx = 0x001F;
    r.cx = 3;
    call_interrupt(0x10, r);
    EXPECT_EQ(b.ch(79, 11), 'A');
    EXPECT_EQ(b.ch(80, 11), 'A');
    EXPECT_EQ(b.ch(1, 12), 'A');
    EXPECT_EQ(b.attr(1, 12), 0x1F);
    EXPECT_EQ(b.cursor_col(), 78);
    r = {};
    r.ax = 0x0800;
    call_interrupt(0x10, r);
    // The cursor has not moved since the write, so the read finds its first cell: attribute 1Fh in
    // AH, 'A' (41h) in AL.
    EXPECT_EQ(r.ax, 0x1F41);

    // Teletype: backspace, carriage return, line feed, and a scroll past the last row.
    auto tty = [](std::uint8_t c) {
        Regs t;
        t.ax = static_cast<std::uint16_t>(0x0E00 | c);
        call_interrupt(0x10, t);
    };
    // 'x' moves the cursor to column 79, the backspace takes it back to 78, and 'y' replaces the
    // 'x'.
    tty('x');
    tty(0x08);
    tty('y');
    EXPECT_EQ(b.ch(79, 11), 'y');
    tty(0x0D);
    EXPECT_EQ(b.cursor_col(), 0);
    r = {};
    r.ax = 0x0200;
    r.dx = 0x184F;  // the last cell
    call_interrupt(0x10, r);
    tty('z');
    // 'z' went into row 25; advancing past column 80 scrolled the screen one line, so it now
    // stands in row 24 with the cursor at the start of the emptied last row.
    EXPECT_EQ(b.ch(80, 24), 'z');
    EXPECT_EQ(b.ch(1, 1), row2);
    EXPECT_EQ(b.cursor_row(), 24);
    EXPECT_EQ(b.cursor_col(), 0);
}

TEST(VideoBios, CursorShapeAndPositionThroughInt10) {
    VideoBoard b;
    struct Case {
        int shape;
        std::uint16_t cells;
    };
    // CURSOR_NORMAL has to stay last: the 0607h expected in CX further down is the shape this loop
    // leaves behind.
    for (Case c : {Case{CURSOR_NONE, 0x2000}, Case{CURSOR_SOLID, 0x0007}, Case{CURSOR_NORMAL, 0x0607}}) {
        con_set_cursor(c.shape);
        EXPECT_EQ(b.m->bda_word(0x60), c.cells) << c.shape;
    }
    Regs r;
    r.ax = 0x0200;
    r.dx = 0x3F01;  // row 63: parked below the screen
    call_interrupt(0x10, r);
    r = {};
    r.ax = 0x0300;
    call_interrupt(0x10, r);
    // The row comes back as written, not clamped to the 25 rows of the screen.
    EXPECT_EQ(r.dx, 0x3F01);
    EXPECT_EQ(r.cx, 0x0607);
    con_gotoxy(5, 5);  // the next console move shows it again
    EXPECT_EQ(b.cursor_row(), 4);
}

TEST(VideoBios, PowerOnVideoCellsFollowTheOptions) {
    struct Case {
        int mode, rows;
        int columns, rows_minus_1, equipment_bits;
        std::uint16_t crt;
    };
    const Case cases[] = {
        {3, 25, 80, 24, 0x20, 0x3D4},
        {3, 50, 80, 49, 0x20, 0x3D4},
        {7, 25, 80, 24, 0x30, 0x3B4},
        {1, 25, 40, 24, 0x10, 0x3D4},
    };
    for (const Case& c : cases) {
        // Names the failing case in one number: mode 3 with 50 rows shows as 350.
        SCOPED_TRACE(c.mode * 100 + c.rows);
        pc::MachineOptions o;
        o.video_mode = c.mode;
        o.rows = c.rows;
        VideoBoard b(o);
        EXPECT_EQ(b.m->bda(0x49), c.mode);
        EXPECT_EQ(b.m->bda_word(0x4A), c.columns);
        EXPECT_EQ(b.m->bda(0x84), c.rows_minus_1);
        // Bits 4 and 5 of the equipment word give the initial video mode: 10h for 40-column
        // colour, 20h for 80-column colour, 30h for monochrome.
        EXPECT_EQ(b.m->bda_word(0x10) & 0x30, c.equipment_bits);
        EXPECT_EQ(b.m->bda_word(0x63), c.crt);
        EXPECT_EQ(b.m->bda(0x62), 0);
        EXPECT_EQ(b.m->bda_word(0x4E), 0);
        EXPECT_EQ(b.m->bda(0x65) & 0x20, 0x20);  // blink at power-on
        // The text has 25 lines in every case, the 50-row one included.
        EXPECT_EQ(pc::screen_text_lines(*b.m).size(), 25u);
    }
}

TEST(VideoBios, DosPromptEndsWithTheCommandAndTheCursorBelow) {
    pc::MachineOptions o;
    VideoBoard b(o);
    pc::draw_dos_prompt(*b.m, "disklens /I");
    auto text = pc::screen_text_lines(*b.m);
    int row = b.cursor_row();
    // The command is looked up one line above the cursor, so a cursor on row 0 would index before
    // the first line.
    ASSERT_GE(row, 1);
    // The prompt and command take 4 + 11 = 15 characters, and 65 blanks fill the line to 80.
    EXPECT_EQ(text[row - 1], "C:\\>disklens /I" + std::string(65, ' '));
    EXPECT_EQ(b.cursor_col(), 0);
    EXPECT_EQ(text[row], std::string(80, ' '));
}

}  // namespace
