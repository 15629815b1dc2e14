// The DMA controller's channel 2 as the controller drives it: the count read back at any
// instant of a transfer, terminal count, the 64 KB page the address stays in, and the
// register writes a program makes.
#include "platform/floppy/fdc_bench.h"

#include "platform/media/track_codec.h"

namespace fdctest {
namespace {

TEST(Dma, CountReadBackFollowsTheHeadDuringATransfer) {
    Rig rig;
    rig.select(0);
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    rig.dma(0x46, 1024);
    rig.data_command(0x46, 0, 0, 0, 1, 2, 2);
    // Poll the count as a cut-short loop does and check it against the head's position.
    const pc::Drive& d = rig.board().drives[0];
    int checked = 0;
    for (int i = 0; i < 200000 && (rig.msr() & 0xC0) != 0xC0; ++i) {
        Nanos t = rig.now() + pc::PORT_ACCESS_NS;  // when the low byte is read
        int count = rig.dma_count();
        long long under = d.byte_at(t, 12500) % 12500;
        long long passed = under - recs[0].data_pos;  // bytes of sector 1 that passed
        // A byte moving between the two reads tears the value, as on the real chip.
        bool torn = d.byte_at(t + pc::PORT_ACCESS_NS, 12500) % 12500 != under;
        if (!torn && passed > 0 && passed < 512) {
            EXPECT_EQ(count, 1023 - static_cast<int>(passed)) << "at " << t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(rig.dma_count(), 0xFFFF);
    EXPECT_EQ(port_in(0x08) & 0x04, 0x04);  // channel 2 reached its terminal count
    EXPECT_EQ(port_in(0x08) & 0x04, 0x00);  // and reading the status cleared it
}

TEST(Dma, AddressWrapsInsideItsPage) {
    Rig rig;
    rig.select(0);
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    rig.fill_memory(0x30000, {0x77});
    rig.dma(0x46, 512, 0x2FF00);
    rig.data_command(0x46, 0, 0, 0, 1, 2, 1);
    rig.finish();
    EXPECT_EQ(rig.mem(0x2FFFF), recs[0].data[255]);
    EXPECT_EQ(rig.mem(0x20000), recs[0].data[256]);  // back to the start of page 2
    EXPECT_EQ(rig.mem(0x30000), 0x77);                // page 3 untouched
}

TEST(Dma, RegistersAsAProgramWritesThem) {
    Rig rig;
    pc::Dma8237& dma = rig.board().dma;
    rig.dma(0x4A, 512, 0x32000);
    EXPECT_EQ(dma.page(2), 0x03);
    EXPECT_EQ(dma.current_address(2), 0x2000);
    EXPECT_EQ(dma.current_count(2), 0x01FF);
    EXPECT_EQ(dma.mode(2), 0x4A);
    EXPECT_TRUE(dma.channel_ready(2));
    EXPECT_EQ(port_in(0x81), 0x03);
    port_out(0x0C, 0);
    EXPECT_EQ(port_in(0x04), 0x00);
    EXPECT_EQ(port_in(0x04), 0x20);
    port_out(0x0A, 0x06);  // mask channel 2
    EXPECT_FALSE(dma.channel_ready(2));
    port_out(0x0D, 0);  // master clear masks everything
    port_out(0x0A, 0x02);
    EXPECT_TRUE(dma.channel_ready(2));
    port_out(0x0D, 0);
    EXPECT_FALSE(dma.channel_ready(2));
}

TEST(Drives, DoubleDensityInAHighDensityDrive) {
    // A 360 KB diskette written at 250 kbit/s and 300 rpm reads in a 360 rpm drive at
    // 300 kbit/s: the same cell length. Its IDs are (62 + 512 + 80) bytes of 26.7 us apart.
    Rig rig("builtin:360", 2);
    rig.select(1);
    std::vector<Nanos> at;
    std::vector<int> order;
    for (int i = 0; i < 12; ++i) {
        rig.send({0x4A, 0x00});
        std::vector<int> res = rig.finish();
        ASSERT_EQ(res.size(), 7u);
        ASSERT_EQ(res[0], 0);
        order.push_back(res[5]);
        at.push_back(rig.irqs.back());
    }
    for (std::size_t i = 1; i < at.size(); ++i) {
        if (order[i] != order[i - 1] + 1) continue;
        EXPECT_NEAR(static_cast<double>(at[i] - at[i - 1]), 654 * 1e9 / 37500.0, 2000.0);
    }
    // At 250 kbit/s the cells do not match the 360 rpm drive: nothing is found.
    port_out(0x3F7, 2);
    rig.send({0x4A, 0x00});
    std::vector<int> res = rig.finish();
    EXPECT_EQ(res[1], 0x01);
}

TEST(Drives, FortyTrackMediumNeedsDoubleStepsInAHighDensityDrive) {
    struct Case {
        int type, rate, position, cylinder_found;
    } cases[] = {{2, 1, 1, 0}, {2, 1, 2, 1}, {2, 1, 3, 1}, {2, 1, 78, 39}, {1, 2, 1, 1}, {1, 2, 39, 39}};
    for (const Case& c : cases) {
        Rig rig("builtin:360", c.type);
        rig.select(c.rate);
        rig.seek(c.position);
        rig.send({0x4A, 0x00});
        std::vector<int> res = rig.finish();
        ASSERT_EQ(res.size(), 7u);
        EXPECT_EQ(res[0], 0x00);
        EXPECT_EQ(res[3], c.cylinder_found) << "type " << c.type << " position " << c.position;
    }
}

TEST(Drives, DiskChangeLineUntilTheFirstStep) {
    Rig rig;
    rig.select(0);
    EXPECT_EQ(port_in(0x3F7) & 0x80, 0x80);  // a diskette was put in since power-on
    rig.seek(0);                             // no step: still set
    EXPECT_EQ(port_in(0x3F7) & 0x80, 0x80);
    rig.seek(1);
    EXPECT_EQ(port_in(0x3F7) & 0x80, 0x00);
    port_out(0x3F2, 0x0C);  // motor off: the line is not looked at
    EXPECT_EQ(port_in(0x3F7) & 0x80, 0x00);
}

TEST(Drives, MotorOffStopsTheIndexAndSpinUpDelaysIt) {
    Rig rig;
    port_out(0x3F2, 0x0C);  // motor off
    port_out(0x3F7, 0);
    rig.send({0x03, 0xBF, 0x02});
    rig.send({0x4A, 0x00});
    EXPECT_FALSE(rig.wait_irq(2000 * NS_PER_MS));
    Nanos on = rig.now();
    port_out(0x3F2, 0x1C);
    ASSERT_TRUE(rig.wait_irq());
    EXPECT_GE(rig.irqs.back() - on, pc::SPIN_UP_NS);
    EXPECT_LT(rig.irqs.back() - on, pc::SPIN_UP_NS + 200 * NS_PER_MS);
}

}  // namespace
}  // namespace fdctest
