// The controller channel on the virtual PC: byte time-outs counted in BIOS ticks, the
// interrupt wait, the IRQ 6 handler, motors, selection, reset, SPECIFY and the drive type.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "fdc/fdc_channel.h"
#include "fdc/platform.h"
#include "port_tap.h"

namespace {

// One BIOS tick in seconds: the 1193182 Hz timer clock divided by 65536, about 54.9 ms. The time
// limits below are multiples of it.
constexpr double TICK_S = 65536.0 / 1193182.0;

double seconds(pc::Nanos ns) { return static_cast<double>(ns) / pc::NS_PER_S; }

// Points vector 0Eh, which is IRQ 6, at fdc_irq_handler through DOS function 25h: AL holds the
// vector and DS:DX the far address.
void install_irq_handler() {
    Regs r;
    r.ax = 0x250E;
    FarPtr h = interrupt_routine_address(fdc_irq_handler);
    r.ds = h.seg;
    r.dx = h.off;
    call_interrupt(0x21, r);
}

TEST(FdcChannel, SilentControllerTimesOutAfterEightTickChanges) {
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    SilentController chip;
    m->ports.map(0x3F0, 0x3F7, &chip);

    pc::Nanos t0 = m->now();
    EXPECT_EQ(fdc_in(), -1);
    double in_s = seconds(m->now() - t0);
    // Counting tick changes gives a range, not a fixed time: the first change may come just after
    // the wait starts, so eight changes take between 7 and 8 periods, about 0.384 to 0.439 s.
    EXPECT_GE(in_s, 7 * TICK_S);
    EXPECT_LE(in_s, 8 * TICK_S + 0.001);

    t0 = m->now();
    fdc_out(0x4A);
    double out_s = seconds(m->now() - t0);
    EXPECT_GE(out_s, 7 * TICK_S);
    EXPECT_LE(out_s, 8 * TICK_S + 0.001);
    EXPECT_TRUE(chip.data_writes.empty()) << "a byte the controller never asked for was sent";
}

TEST(FdcChannel, WaitIrqTakesAFlagAlreadySetAtOnceAndClearsIt) {
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    // Bit 7 is the interrupt flag the wait looks for; bit 0 is set as well to show that clearing
    // the flag leaves its neighbours alone.
    set_bios_byte(0x3E, 0x81);
    pc::Nanos t0 = m->now();
    EXPECT_EQ(fdc_wait_irq(), 1);
    EXPECT_LT(seconds(m->now() - t0), 0.001);
    EXPECT_EQ(bios_byte(0x3E), 0x01) << "only bit 7 is cleared";
}

TEST(FdcChannel, WaitIrqGivesUpAfterThirtySixTickChanges) {
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    pc::Nanos t0 = m->now();
    EXPECT_EQ(fdc_wait_irq(), 0);
    double s = seconds(m->now() - t0);
    // In seconds the window is about 1.98 to 2.03.
    EXPECT_GE(s, 36 * TICK_S);
    EXPECT_LE(s, 37 * TICK_S + 0.001);
    EXPECT_EQ(bios_byte(0x3E) & 0x80, 0);
}

TEST(FdcChannel, ResetTakesItsInterruptThroughTheHandlerAndSensesOnce) {
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    install_irq_handler();
    PortTap tap(*m, 0x3F0, 0x3F7);
    PortTap pic(*m, 0x20, 0x20);

    pc::Nanos t0 = m->now();
    fdc_reset(1);
    // Bit 2 low holds the controller in reset and high releases it. The rest stays the same: 20h
    // motor of drive 1, 08h interrupt and DMA enable, 01h drive 1.
    EXPECT_EQ(tap.writes_to(0x3F2), (std::vector<std::uint8_t>{0x29, 0x2D}));
    EXPECT_EQ(tap.writes_to(0x3F5), (std::vector<std::uint8_t>{0x08})) << "one SENSE INTERRUPT STATUS";
    // The handler's specific EOI follows the reset's own one.
    int specific_eois = 0;
    // 66h is the specific EOI command 60h plus level 6.
    for (std::uint8_t v : pic.writes_to(0x20)) specific_eois += v == 0x66;
    EXPECT_EQ(specific_eois, 2);
    // A first wait that ran out would alone take nearly 2 s.
    EXPECT_LT(seconds(m->now() - t0), 0.2) << "the first attempt must have succeeded";
    EXPECT_EQ(bios_byte(0x3E) & 0x80, 0);
    // 37h is 55 ticks, about 3 s, before the BIOS timer interrupt turns the motor off.
    EXPECT_EQ(bios_byte(0x40), 0x37);
    // Both result bytes were read: the controller waits for a command again.
    EXPECT_EQ(port_in(0x3F4) & 0xC0, 0x80);
}

TEST(FdcChannel, ResetWithoutInterruptTriesTwiceAndStillReleases) {
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    SilentController chip;
    m->ports.map(0x3F0, 0x3F7, &chip);
    // The tap must come after the chip is mapped, because its constructor picks up the devices
    // then on the ports.
    PortTap tap(*m, 0x3F0, 0x3F7);
    fdc_reset(0);
    EXPECT_EQ(tap.writes_to(0x3F2), (std::vector<std::uint8_t>{0x18, 0x1C, 0x18, 0x1C}));
    EXPECT_TRUE(chip.data_writes.empty());
    EXPECT_EQ(bios_byte(0x40), 0x37);
}

TEST(FdcChannel, SpecifyBytesFollowTheDataRate) {
    struct Case {
        int rate;
        std::uint8_t step_unload;
    };
    // The high digit is the step rate, whose unit grows as the data rate falls: Ah at 1 Mbit/s is
    // (16 - 10) x 0.5 ms = 3 ms, Bh at 500 kbit/s is 5 x 1 ms = 5 ms.
    for (Case c : {Case{3, 0xAF}, Case{0, 0xBF}, Case{1, 0xDF}, Case{2, 0xDF}}) {
        auto m = make_machine(standard_options());
        pc::MachineScope scope(*m);
        PortTap tap(*m, 0x3F0, 0x3F7);
        fdc_specify(c.rate);
        // The rate is set before the command. The final 02h has bit 0 clear, which keeps DMA mode.
        std::vector<PortAccess> expected = {wr(0x3F7, static_cast<std::uint8_t>(c.rate)),
                                            wr(0x3F5, 0x03), wr(0x3F5, c.step_unload),
                                            wr(0x3F5, 0x02)};
        EXPECT_EQ(tap.writes(), expected) << "rate code " << c.rate;
    }
}

TEST(FdcChannel, DriveSelectSwitchesTheOtherMotorOffButKeepsTheBiosRecord) {
    pc::MachineOptions o = standard_options();
    o.drive[1] = o.drive[0];
    auto m = make_machine(o);
    pc::MachineScope scope(*m);
    PortTap tap(*m, 0x3F0, 0x3F7);
    drive_select(0, 0);
    drive_select(1, 2);
    // 2Dh carries motor bit 5 without bit 4, so selecting drive 1 stops drive 0.
    EXPECT_EQ(tap.writes_to(0x3F2), (std::vector<std::uint8_t>{0x1C, 0x2D}));
    EXPECT_EQ(tap.writes_to(0x3F7), (std::vector<std::uint8_t>{0x00, 0x02}));
    EXPECT_EQ(bios_byte(0x3F) & 0x03, 0x03);
    EXPECT_EQ(bios_byte(0x40), 0x37);
}

TEST(FdcChannel, MotorOnTrustsTheBiosRecord) {
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    PortTap tap(*m, 0x3F0, 0x3F7);

    set_bios_byte(0x3F, 0x00);
    pc::Nanos t0 = m->now();
    motor_on(0);
    EXPECT_GE(m->now() - t0, 1000 * pc::NS_PER_MS);
    EXPECT_EQ(tap.writes_to(0x3F2), (std::vector<std::uint8_t>{0x1C}));
    EXPECT_EQ(bios_byte(0x3F) & 1, 1);
    // FFh allows 255 ticks, about 14 s.
    EXPECT_EQ(bios_byte(0x40), 0xFF);

    // The DOR has since switched the motor off, but the BIOS still records it on: no wait.
    port_out(0x3F2, 0x0C);
    // The port_out above went through the tap too, so its entry must go before the check for no
    // writes.
    tap.log.clear();
    t0 = m->now();
    motor_on(0);
    EXPECT_LT(m->now() - t0, pc::NS_PER_MS);
    EXPECT_TRUE(tap.writes_to(0x3F2).empty());
}

TEST(FdcChannel, BiosDriveTypeAnswers) {
    struct Case {
        std::optional<int> answer;
        int expected;
    };
    for (Case c : {Case{std::nullopt, 4}, Case{2, 2}, Case{0, 0}, Case{-1, -1}}) {
        pc::MachineOptions o = standard_options();
        o.drive[0].bios_answer = c.answer;
        auto m = make_machine(o);
        pc::MachineScope scope(*m);
        // 99 only labels the unset answer in a failure message.
        EXPECT_EQ(bios_drive_type(0), c.expected) << "answer " << c.answer.value_or(99);
    }
}

}  // namespace
