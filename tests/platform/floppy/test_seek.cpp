// Head positioning, interrupt status, reset polling, SPECIFY timing, SENSE DRIVE STATUS,
// VERSION and invalid commands, at the ports.
#include "platform/floppy/fdc_bench.h"

namespace fdctest {
namespace {

TEST(Seek, RecalibrateFromCylinder81NeedsTwo) {
    Rig rig;
    rig.select(0);
    rig.seek(81);
    ASSERT_EQ(rig.board().drives[0].head_cylinder, 81);
    struct Pass {
        int st0, pcn, head_after;
    } passes[] = {{0x70, 0, 2}, {0x20, 0, 0}};
    for (const Pass& p : passes) {
        Nanos start = rig.now();
        rig.send({0x07, 0x00});
        ASSERT_TRUE(rig.wait_irq());
        EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{p.st0, p.pcn}));
        EXPECT_EQ(rig.board().drives[0].head_cylinder, p.head_after);
        // SRT Bh at 500 kbit/s: 5 ms per pulse; 79 pulses (the 82077AA's limit), then 2.
        Nanos pulses = p.st0 == 0x70 ? 79 : 2;
        EXPECT_NEAR(static_cast<double>(rig.irqs.back() - start), pulses * 5e6, 20e3);
    }
}

TEST(Seek, SeekEndsWithCylinderAndTiming) {
    struct Case {
        int from, to, rate, srt_byte;
        Nanos step_ns;
    } cases[] = {
        {0, 40, 0, 0xBF, 5 * NS_PER_MS},   // 500 kbit/s, SRT B: 5 ms
        {40, 10, 2, 0xDF, 6 * NS_PER_MS},  // 250 kbit/s, SRT D: 3 x 2 ms
        {10, 10, 0, 0xBF, 0},              // no pulse
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.select(c.rate);
        rig.seek(c.from);
        Nanos start = rig.now();
        rig.send({0x0F, 0x00, c.to});
        EXPECT_EQ(rig.msr() & 0x01, 0x01);  // drive 0 busy
        ASSERT_TRUE(rig.wait_irq());
        EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0x20, c.to}));
        EXPECT_EQ(rig.msr(), 0x80);
        EXPECT_EQ(rig.board().drives[0].head_cylinder, c.to);
        Nanos pulses = std::abs(c.to - c.from);
        EXPECT_NEAR(static_cast<double>(rig.irqs.back() - start),
                    static_cast<double>(pulses * c.step_ns), 20e3);
    }
}

TEST(Seek, HeadStopsAtTheMechanicalEnd) {
    Rig rig;
    rig.select(0);
    rig.send({0x0F, 0x00, 90});
    ASSERT_TRUE(rig.wait_irq());
    EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0x20, 90}));  // the controller believes it
    EXPECT_EQ(rig.board().drives[0].head_cylinder, 82);            // the head does not
}

TEST(SenseInterrupt, NothingPendingAndResetPolling) {
    Rig rig;
    EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0x80}));
    EXPECT_EQ(rig.msr(), 0x80);
    // Reset held for 10 ms: MSR reads 00h; after release one interrupt, four statuses.
    port_out(0x3F2, 0x18);
    EXPECT_EQ(rig.msr(), 0x00);
    port_out(0x3F4, 0x80);  // a software reset ends, the reset the DOR holds does not
    EXPECT_EQ(rig.msr(), 0x00);
    rig.spend(10 * NS_PER_MS);
    Nanos released = rig.now();
    port_out(0x3F2, 0x1C);
    ASSERT_TRUE(rig.wait_irq());
    EXPECT_LT(rig.irqs.back() - released, 1100 * NS_PER_US);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0xC0 | d, 0}));
    EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0x80}));
    EXPECT_FALSE(rig.wait_irq(50 * NS_PER_MS));  // exactly one interrupt
}

TEST(SenseInterrupt, StaleStatusesStayQueuedBehindALaterSeek) {
    Rig rig;
    port_out(0x3F2, 0x18);
    rig.spend(10 * NS_PER_MS);
    port_out(0x3F2, 0x1C);
    ASSERT_TRUE(rig.wait_irq());
    EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0xC0, 0}));  // one SIS, as programs do
    rig.select(0);
    rig.send({0x0F, 0x00, 5});
    ASSERT_TRUE(rig.wait_irq());
    EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0x20, 5}));  // drive 0 first
    EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0xC1, 0}));  // then what was left
}

TEST(Commands, SenseDriveStatusVersionAndInvalid) {
    Rig rig("builtin:1440", 4, true);
    rig.select(0);
    rig.send({0x04, 0x04});
    EXPECT_EQ(rig.results(), (std::vector<int>{0x40 | 0x20 | 0x10 | 0x08 | 0x04}));  // WP RY T0 TS HD
    rig.seek(3);
    rig.send({0x04, 0x00});
    EXPECT_EQ(rig.results(), (std::vector<int>{0x68}));
    rig.irqs.clear();
    rig.send({0x10});
    EXPECT_EQ(rig.results(), (std::vector<int>{0x90}));
    for (int bad : {0x00, 0x01, 0x0B, 0x13, 0x43, 0x8F, 0xFF}) {
        rig.send({bad});
        EXPECT_EQ(rig.msr(), 0xD0) << bad;
        EXPECT_EQ(rig.results(), (std::vector<int>{0x80})) << bad;
    }
    EXPECT_TRUE(rig.irqs.empty());  // none of these interrupts
}

TEST(Commands, PhasesShowInTheStatusRegister) {
    Rig rig;
    rig.select(0);
    EXPECT_EQ(rig.msr(), 0x80);
    port_out(0x3F5, 0x4A);
    EXPECT_EQ(rig.msr(), 0x90);  // command phase, busy
    port_in(0x3F5);              // a read in the wrong phase changes nothing
    EXPECT_EQ(rig.msr(), 0x90);
    port_out(0x3F5, 0x00);
    EXPECT_EQ(rig.msr(), 0x10);  // execution, DMA mode
    ASSERT_TRUE(rig.wait_irq());
    EXPECT_EQ(rig.msr(), 0xD0);
    EXPECT_EQ(rig.results().size(), 7u);
    EXPECT_EQ(rig.msr(), 0x80);
}

TEST(Commands, InterruptIsGatedByDorBit3) {
    Rig rig;
    rig.select(0);
    port_out(0x3F2, 0x14);  // DMA/IRQ gate off
    rig.send({0x0F, 0x00, 2});
    EXPECT_FALSE(rig.wait_irq(100 * NS_PER_MS));
    std::size_t before = rig.irqs.size();
    port_out(0x3F2, 0x1C);  // the pending interrupt gets through once the gate opens
    EXPECT_EQ(rig.irqs.size(), before + 1);
    EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0x20, 2}));
}

}  // namespace
}  // namespace fdctest
