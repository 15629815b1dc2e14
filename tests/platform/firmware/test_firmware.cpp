// BIOS and DOS services of the virtual PC, called as the program calls them.
#include <gtest/gtest.h>

#include "../machine/board.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/ports.h"

namespace {

using test::Board;
using test::goto_clock;

// Records the bytes written to the DOR.
struct DorSpy : pc::PortDevice {
    std::vector<std::uint8_t> writes;
    std::uint8_t read(std::uint16_t) override { return 0xFF; }
    // Writes are kept in order, so a test can check how often the port was written as well as the
    // value.
    void write(std::uint16_t, std::uint8_t v) override { writes.push_back(v); }
};

TEST(BiosTick, MotorTimeOutSwitchesMotorsOffThroughTheDor) {
    Board b;
    DorSpy dor;
    b->ports.map(0x3F2, 0x3F2, &dor);
    set_bios_byte(0x3F, 0x12);  // motor of drive 1 on, drive 1 selected
    set_bios_byte(0x40, 2);
    // 65536 clocks are one period of the timer at its full divisor, so each jump of that length
    // brings one more tick due. The first takes the count from 2 to 1, which must not reach the
    // port yet.
    goto_clock(*b, 65536);
    b->spend(1);
    EXPECT_EQ(bios_byte(0x40), 1);
    EXPECT_TRUE(dor.writes.empty());
    goto_clock(*b, 2 * 65536);
    b->spend(1);
    EXPECT_EQ(bios_byte(0x40), 0);
    // Only the motor bits in the low nibble are cleared: 0x12 becomes 0x10, and the selected drive
    // in the upper bits stays.
    EXPECT_EQ(bios_byte(0x3F), 0x10);
    ASSERT_EQ(dor.writes.size(), 1u);
    EXPECT_EQ(dor.writes[0], 0x0D);  // drive 1 still selected, out of reset, DMA on, motors off
    goto_clock(*b, 4 * 65536);
    b->spend(1);
    EXPECT_EQ(dor.writes.size(), 1u);  // a count of 0 stays 0
}

TEST(BiosTick, MidnightWrapsTheCountAndSetsTheFlag) {
    Board b;
    // The two words form 0x1800AF, or 1573039, the last count of a day. The next tick would make
    // 1573040, so it gives 0 and sets the midnight flag.
    set_bios_word(0x6C, 0x00AF);
    set_bios_word(0x6E, 0x0018);
    goto_clock(*b, 65536);
    b->spend(1);
    EXPECT_EQ(bios_word(0x6C), 0);
    EXPECT_EQ(bios_word(0x6E), 0);
    EXPECT_EQ(bios_byte(0x70), 1);
}

TEST(BiosTick, Int1CHookIsCalledEveryTick) {
    Board b;
    int hooks = 0;
    b->set_vector(0x1C, b->add_host_routine([&](Regs&) { ++hooks; }));
    // One jump over three periods must still give three calls: ticks that fall due together are
    // not merged.
    goto_clock(*b, 3 * 65536);
    b->spend(1);
    EXPECT_EQ(hooks, 3);
}

TEST(BiosData, EquipmentWordFromTheDrives) {
    struct Case {
        bool b_fitted;
        // When set, this count overrides the fitted drives: the third case has two drives fitted
        // but reports one.
        std::optional<int> equipment;
        int video;
        // Bit 0 says there are diskette drives, bits 4-5 give the video mode and bits 6-7 the
        // number of drives less one. Four drives in mode 3 give 0xC0 + 0x20 + 0x01 = 0xE1; with no
        // drives bit 0 is clear too, leaving 0x20.
        std::uint16_t low_byte;  // diskette bits and initial video mode
    } cases[] = {{false, {}, 3, 0x21}, {true, {}, 3, 0x61}, {true, 1, 7, 0x31},
                 {false, 0, 3, 0x20}, {false, 4, 3, 0xE1}};
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.drive[0].fitted = true;
        o.drive[0].type = 4;
        o.drive[1].fitted = c.b_fitted;
        o.drive[1].type = 2;
        o.equipment_drives = c.equipment;
        o.video_mode = c.video;
        Board b(o);
        EXPECT_EQ(bios_word(0x10) & 0xFF, c.low_byte) << c.b_fitted << " " << c.video;
    }
}

TEST(Dos, VersionCountryCodePageAndVectors) {
    pc::MachineOptions o;
    o.dos_major = 5;
    o.dos_minor = 0;
    o.country = 34;
    o.codepage = 850;
    Board b(o);
    Regs r;
    r.ax = 0x3000;
    call_interrupt(0x21, r);
    EXPECT_EQ(r.al(), 5);
    EXPECT_EQ(r.ah(), 0);

    // Cleared registers keep values of the previous call from passing as this one's answer.
    r = Regs{};
    r.ax = 0x3800;
    r.ds = 0x5000;
    r.dx = 0;
    call_interrupt(0x21, r);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.bx, 34);
    EXPECT_EQ(far_peek(FarPtr{0x5000, 9}), ',');  // decimal separator of Spain

    r = Regs{};
    r.ax = 0x6601;
    call_interrupt(0x21, r);
    EXPECT_EQ(r.bx, 850);

    r = Regs{};
    r.ax = 0x354B;  // no memory manager: an empty vector
    call_interrupt(0x21, r);
    EXPECT_EQ(r.es, 0);
    EXPECT_EQ(r.bx, 0);
}

TEST(Dos, KeyReadWithoutEchoGivesZeroThenTheScanCode) {
    Board b;
    // The scan code is in the high byte and the character in the low one. F1 has character 0 and
    // so takes two reads, Enter only one: three reads empty the buffer.
    b->keyboard->push(0x3B00);  // F1
    b->keyboard->push(0x1C0D);
    Regs r;
    r.ax = 0x0B00;
    call_interrupt(0x21, r);
    EXPECT_EQ(r.al(), 0xFF);
    std::uint8_t got[3];
    for (std::uint8_t& g : got) {
        r.ax = 0x0700;
        call_interrupt(0x21, r);
        g = r.al();
    }
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 0x3B);
    EXPECT_EQ(got[2], 0x0D);
    // No key waits any more, so Enter's scan code 0x1C was not left behind as an extra byte.
    r.ax = 0x0B00;
    call_interrupt(0x21, r);
    EXPECT_EQ(r.al(), 0x00);
}

TEST(Dos, StandardOutputIsUtf8) {
    Board b;
    std::string out;
    b->std_out_capture = &out;
    const std::uint8_t text[] = {'A', 0xA4, 'o', '\r', '\n', '$'};  // "Año" in code page 437
    far_write(FarPtr{0x5000, 0}, text, sizeof text);
    Regs r;
    r.ax = 0x0900;
    r.ds = 0x5000;
    r.dx = 0;
    call_interrupt(0x21, r);
    r.ax = 0x0200;
    r.dx = 0xE1;  // ß
    call_interrupt(0x21, r);
    // This text is UTF-8 already and must come out unchanged, while the bytes sent through INT 21h
    // are converted from the code page.
    std_out(" ¡sí!");
    EXPECT_EQ(out, "Año\r\nß ¡sí!");
}

TEST(Dos, MemoryBlocksLandAtTheFreeRangeAndRunOut) {
    pc::MachineOptions o;
    o.free_first_segment = 0x2345;
    o.free_paragraphs = 0x1800;  // 96 KiB
    Board b(o);
    // 64 KiB are 0x1000 paragraphs, so the next block starts at 0x2345 + 0x1000 = 0x3345 with no
    // paragraph lost between them. Its 0x800 paragraphs use up the range.
    FarPtr big = far_alloc(65536);
    EXPECT_EQ(big.seg, 0x2345);
    EXPECT_EQ(big.off, 0);
    FarPtr small = far_alloc(16 * 0x800);
    EXPECT_EQ(small.seg, 0x3345);
    EXPECT_TRUE(far_is_null(far_alloc(16)));  // all gone

    Regs r;
    r.ax = 0x4800;
    r.bx = 1;
    call_interrupt(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, 0);  // largest free block

    far_free(big);
    EXPECT_EQ(far_alloc(100).seg, 0x2345);  // first fit, lowest first

    r = Regs{};
    r.ax = 0x4A00;  // grow the 100-byte block to 64 KiB: its neighbour is 0x1000 on
    r.es = 0x2345;
    r.bx = 0x1001;
    call_interrupt(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, 0x1000);
    // AX holds the error code by now and must be loaded again; ES still names the block. The size
    // asked for is the largest one just reported, which ends exactly where the neighbour starts.
    r.ax = 0x4A00;
    r.bx = 0x1000;
    call_interrupt(0x21, r);
    EXPECT_FALSE(r.carry);
    r = Regs{};
    r.ax = 0x4900;
    r.es = 0x1111;  // not a block
    call_interrupt(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 9);
}

TEST(Multiplex, Os2CheckAndVirtualDmaServices) {
    struct Case {
        bool os2;
        std::optional<std::uint32_t> vds;
    } cases[] = {{false, {}}, {true, 16384u}};
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.os2 = c.os2;
        o.vds_bytes = c.vds;
        o.vds_product = 0x5145;
        Board b(o);
        Regs r;
        r.ax = 0x4010;
        call_interrupt(0x2F, r);
        // An unanswered multiplex call leaves AX as it was, so a changed AX means the OS/2 check
        // was answered.
        EXPECT_EQ(r.ax != 0x4010, c.os2);

        r = Regs{};
        r.ax = 0x354B;
        call_interrupt(0x21, r);
        EXPECT_EQ(r.es != 0 || r.bx != 0, c.vds.has_value());
        // Without the DMA services the INT 4Bh vector is empty, so there is no handler to call.
        if (!c.vds) continue;
        r = Regs{};
        r.ax = 0x8102;
        call_interrupt(0x4B, r);
        EXPECT_FALSE(r.carry);
        // The size comes back as a 32-bit value with its high word in SI: 16384 is SI = 0, DI =
        // 0x4000.
        EXPECT_EQ((static_cast<std::uint32_t>(r.si) << 16) | r.di, 16384u);
        EXPECT_EQ(r.bx, 0x5145);
    }
}

}  // namespace
