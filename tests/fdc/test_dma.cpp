// DMA channel 2 programming and the cut-short reset, on the virtual PC.
#include <gtest/gtest.h>

#include "fdc/dma.h"
#include "fdc/fdc_channel.h"
#include "fdc/platform.h"
#include "port_tap.h"

namespace {

TEST(Dma, SetupWritesChannelTwoInItsOrder) {
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    PortTap tap(*m, 0x00, 0x8F);
    dma_setup(DMA_FROM_MEMORY, 512, FarPtr{0x3200, 0x0000});
    std::vector<PortAccess> dma_writes;
    for (const PortAccess& a : tap.writes())
        if (a.port <= 0x0F || a.port == 0x81) dma_writes.push_back(a);
    std::vector<PortAccess> expected = {wr(0x81, 0x03), wr(0x0B, 0x4A), wr(0x0C, 0x00),
                                        wr(0x04, 0x00), wr(0x04, 0x20), wr(0x05, 0xFF),
                                        wr(0x05, 0x01), wr(0x0A, 0x02)};
    EXPECT_EQ(dma_writes, expected);
}

TEST(Dma, SetupCountIsProgrammedLessOne) {
    struct Case {
        std::uint16_t count;
        std::uint8_t low, high;
    };
    for (Case c : {Case{256, 0xFF, 0x00}, Case{0, 0xFF, 0xFF}, Case{1, 0x00, 0x00}}) {
        auto m = make_machine(standard_options());
        pc::MachineScope scope(*m);
        PortTap tap(*m, 0x05, 0x05);
        // An unnormalised far address: the page comes from the physical address.
        dma_setup(DMA_TO_MEMORY, c.count, FarPtr{0x2FFF, 0x0020});
        EXPECT_EQ(tap.writes_to(0x05), (std::vector<std::uint8_t>{c.low, c.high})) << c.count;
    }
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    PortTap tap(*m, 0x00, 0x8F);
    dma_setup(DMA_TO_MEMORY, 16, FarPtr{0x2FFF, 0x0020});
    EXPECT_EQ(tap.writes_to(0x81), (std::vector<std::uint8_t>{0x03}));
    EXPECT_EQ(tap.writes_to(0x04), (std::vector<std::uint8_t>{0x10, 0x00}));
}

TEST(Dma, CutTransferResetsAtOnceWhenTheCountHasRunOut) {
    for (int drive : {0, 1}) {
        auto m = make_machine(standard_options());
        pc::MachineScope scope(*m);
        dma_setup(DMA_FROM_MEMORY, 0, FarPtr{0x3000, 0});  // reads back FFFFh already
        PortTap tap(*m, 0x3F0, 0x3F7);
        pc::Nanos t0 = m->now();
        fdc_cut_transfer(drive);
        std::vector<std::uint8_t> expected =
            drive == 0 ? std::vector<std::uint8_t>{0x18, 0x1C} : std::vector<std::uint8_t>{0x29, 0x2D};
        EXPECT_EQ(tap.writes_to(0x3F2), expected);
        // Held in reset for a short fixed time only, far from the one-second limit.
        EXPECT_LT(m->now() - t0, 50 * pc::NS_PER_MS);
        EXPECT_TRUE(m->interrupt_flag());
    }
}

TEST(Dma, CutTransferGivesUpAfterAboutOneSecond) {
    // An idle controller (RQM without DIO), then one that stays busy with no request at all;
    // either way the count programmed is never consumed.
    for (bool silent : {false, true}) {
        auto m = make_machine(standard_options());
        pc::MachineScope scope(*m);
        SilentController chip;
        if (silent) m->ports.map(0x3F0, 0x3F7, &chip);
        dma_setup(DMA_FROM_MEMORY, 32768, FarPtr{0x3000, 0});
        PortTap tap(*m, 0x3F2, 0x3F2);
        PortTap timer(*m, 0x61, 0x61);
        std::uint16_t ticks_before = bios_word(0x6C);
        pc::Nanos t0 = m->now();
        fdc_cut_transfer(0);
        ASSERT_EQ(tap.log.size(), 2u);
        double held_s = static_cast<double>(tap.log[0].time - t0) / pc::NS_PER_S;
        EXPECT_NEAR(held_s, 1193088.0 / 1193182.0, 0.002) << "silent " << silent;
        // The BIOS tick stood still while interrupts were off.
        EXPECT_LE(static_cast<std::uint16_t>(bios_word(0x6C) - ticks_before), 2);
        ASSERT_FALSE(timer.writes_to(0x61).empty());
        EXPECT_EQ(timer.writes_to(0x61).front() & 0x03, 0x01) << "gate on, speaker off";
        EXPECT_TRUE(m->interrupt_flag());
    }
}

TEST(Dma, CutTransferStopsWhenTheControllerEntersItsResultPhase) {
    auto m = make_machine(standard_options());
    pc::MachineScope scope(*m);
    dma_setup(DMA_FROM_MEMORY, 32768, FarPtr{0x3000, 0});
    // VERSION answers at once with one result byte: RQM and DIO are both set.
    fdc_out(0x10);
    PortTap tap(*m, 0x3F2, 0x3F2);
    pc::Nanos t0 = m->now();
    fdc_cut_transfer(0);
    ASSERT_EQ(tap.log.size(), 2u);
    EXPECT_LT(tap.log[0].time - t0, pc::NS_PER_MS);
}

}  // namespace
