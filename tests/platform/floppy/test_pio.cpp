// Non-DMA execution (SPECIFY with ND set): data bytes through the data register, the main
// status register showing NDM, RQM and DIO per byte, an overrun when the host is too slow.
#include "platform/floppy/fdc_bench.h"

#include "platform/media/track_codec.h"

namespace fdctest {
namespace {

void specify_non_dma(Rig& rig) {
    rig.select(0);
    rig.send({0x03, 0xBF, 0x03});
}

TEST(NonDma, ReadThroughTheDataRegister) {
    struct Case {
        Nanos host_delay;  // between two polls of the status register
        int st1;
    } cases[] = {{0, 0x80}, {40 * NS_PER_US, 0x10}};
    for (const Case& c : cases) {
        Rig rig;
        specify_non_dma(rig);
        rig.data_command(0x46, 0, 0, 0, 1, 2, 1);
        std::vector<int> bytes;
        bool saw_ndm = false;
        for (int i = 0; i < 10000000; ++i) {
            std::uint8_t s = rig.msr();
            if (s == 0xF0) {
                saw_ndm = true;
                bytes.push_back(port_in(0x3F5));
                rig.spend(c.host_delay);
            } else if ((s & 0xF0) == 0xD0) {
                break;
            }
        }
        EXPECT_TRUE(saw_ndm);
        std::vector<int> res = rig.results();
        ASSERT_EQ(res.size(), 7u);
        EXPECT_EQ(res[0], 0x40);
        EXPECT_EQ(res[1], c.st1);  // no TC without DMA: EN at the end, or an overrun
        if (c.st1 == 0x80) {
            std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
            ASSERT_EQ(bytes.size(), 512u);
            for (int i = 0; i < 512; ++i) ASSERT_EQ(bytes[static_cast<std::size_t>(i)], recs[0].data[static_cast<std::size_t>(i)]);
        }
        // An interrupt for every byte, and one for the result.
        EXPECT_EQ(rig.irqs.size(), bytes.size() + 1);
    }
}

TEST(NonDma, WriteThroughTheDataRegister) {
    Rig rig;
    specify_non_dma(rig);
    rig.data_command(0x45, 0, 0, 0, 2, 2, 2);
    int given = 0;
    for (int i = 0; i < 10000000; ++i) {
        std::uint8_t s = rig.msr();
        if (s == 0xB0) {
            port_out(0x3F5, static_cast<std::uint8_t>(given++ ^ 0x5A));
        } else if ((s & 0xF0) == 0xD0) {
            break;
        }
    }
    EXPECT_EQ(given, 512);
    std::vector<int> res = rig.results();
    ASSERT_EQ(res.size(), 7u);
    EXPECT_EQ(res[1], 0x80);
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    EXPECT_TRUE(recs[1].data_crc_ok);
    EXPECT_EQ(recs[1].data[511], (511 ^ 0x5A) & 0xFF);
}

}  // namespace
}  // namespace fdctest
