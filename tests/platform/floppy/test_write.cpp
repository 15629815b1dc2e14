// WRITE DATA, WRITE DELETED DATA, FORMAT A TRACK and READ TRACK at the ports, and writes and
// formats cut short by a controller reset as soon as the DMA count has run out.
#include "platform/floppy/fdc_bench.h"

#include "platform/media/track_codec.h"

namespace fdctest {
namespace {

// What a program does to cut a transfer short: poll the DMA count until it has run out,
// then hold the controller in reset (as the program's cut-short write does).
Nanos cut_when_count_runs_out(Rig& rig) {
    for (int i = 0; i < 2000000; ++i) {
        if ((rig.msr() & 0xC0) == 0xC0) break;
        if (rig.dma_count() == 0xFFFF) break;
    }
    Nanos at = rig.now();
    port_out(0x3F2, 0x18);
    rig.spend(10 * NS_PER_MS);
    port_out(0x3F2, 0x1C);
    return at;
}

TEST(WriteData, WriteThenReadGivesTheBytesBack) {
    for (int cmd : {0x45, 0x49}) {
        SCOPED_TRACE(cmd);
        Rig rig;
        rig.select(0);
        rig.seek(7);
        std::vector<std::uint8_t> data = pattern(1024, cmd);
        rig.fill_memory(BUFFER, data);
        rig.dma(0x4A, 1024);
        rig.data_command(cmd, 1, 7, 1, 3, 2, 18);
        EXPECT_EQ(rig.finish(), (std::vector<int>{0x04, 0, 0, 7, 1, 5, 2}));
        EXPECT_TRUE(rig.disk().changed);
        rig.fill_memory(BUFFER, std::vector<std::uint8_t>(1024, 0));
        rig.dma(0x46, 1024);
        rig.data_command(cmd == 0x45 ? 0x46 : 0x4C, 1, 7, 1, 3, 2, 18);
        EXPECT_EQ(rig.finish(), (std::vector<int>{0x04, 0, 0, 7, 1, 5, 2}));
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(rig.mem(BUFFER + static_cast<std::uint32_t>(i)), data[static_cast<std::size_t>(i)]);
        // The other kind of read sees the mark it did not ask for.
        rig.dma(0x46, 512);
        rig.data_command(cmd == 0x45 ? 0x4C : 0x46, 1, 7, 1, 3, 2, 18);
        EXPECT_EQ(rig.finish(), (std::vector<int>{0x04, 0, 0x40, 7, 1, 3, 2}));
        // The rewritten fields are where the old ones were: the track still scans as 18
        // good sectors.
        std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(7, 1));
        ASSERT_EQ(recs.size(), 18u);
        for (const auto& r : recs) EXPECT_TRUE(r.data_crc_ok);
        EXPECT_EQ(recs[2].deleted, cmd == 0x49);
    }
}

TEST(WriteData, WriteProtectLeavesTheMediumAlone) {
    for (int cmd : {0x45, 0x49, 0x4D}) {
        Rig rig("builtin:1440", 4, true);
        rig.select(0);
        pc::Track before = rig.disk().track(0, 0);
        rig.dma(0x4A, 512);
        if (cmd == 0x4D)
            rig.send({0x4D, 0x00, 2, 18, 0x6C, 0xF6});
        else
            rig.data_command(cmd, 0, 0, 0, 1, 2, 18);
        std::vector<int> res = rig.finish();
        ASSERT_EQ(res.size(), 7u);
        EXPECT_EQ(res[0], 0x40);
        EXPECT_EQ(res[1], 0x02);
        EXPECT_TRUE(rig.disk().track(0, 0).bytes == before.bytes);
        EXPECT_FALSE(rig.disk().changed);
        EXPECT_EQ(rig.dma_count(), 511);  // nothing was taken
    }
}

TEST(WriteData, ResetRightAfterTheCountLeavesAPartialSector) {
    Rig rig;
    rig.select(0);
    std::vector<pc::TrackRecord> before = pc::scan_track(rig.disk().track(0, 0));
    std::vector<std::uint8_t> data(512, 0x33);
    rig.fill_memory(BUFFER, data);
    rig.dma(0x4A, 100);
    rig.data_command(0x45, 0, 0, 0, 1, 2, 1);
    Nanos cut = cut_when_count_runs_out(rig);
    std::vector<pc::TrackRecord> after = pc::scan_track(rig.disk().track(0, 0));
    ASSERT_EQ(after.size(), 18u);
    const auto& old_data = before[0].data;
    const auto& new_data = after[0].data;
    int written = 0;
    while (written < 512 && new_data[static_cast<std::size_t>(written)] == 0x33) ++written;
    EXPECT_GE(written, 98);  // at most the byte in the controller and the one under the head lost
    EXPECT_LE(written, 100);
    for (int i = written; i < 512; ++i)
        ASSERT_EQ(new_data[static_cast<std::size_t>(i)], old_data[static_cast<std::size_t>(i)]) << i;
    EXPECT_FALSE(after[0].data_crc_ok);
    EXPECT_TRUE(after[1].data_crc_ok);
    EXPECT_TRUE(rig.disk().changed);
    // The reset came a few microseconds after the count ran out, one byte time (16 us) after
    // the last byte was fetched.
    Nanos last_fetch = (before[0].data_pos + 99 - 1) * 16 * NS_PER_US;
    EXPECT_LT(rig.rotation_phase(cut) - last_fetch, 16 * NS_PER_US);
    // The reset's own polling interrupt, nothing of the write.
    ASSERT_TRUE(rig.wait_irq());
    EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0xC0, 0}));
}

TEST(WriteData, TcWithoutResetFinishesTheSectorWithZeros) {
    Rig rig;
    rig.select(0);
    rig.fill_memory(BUFFER, std::vector<std::uint8_t>(512, 0x33));
    rig.dma(0x4A, 100);
    rig.data_command(0x45, 0, 0, 0, 1, 2, 18);
    EXPECT_EQ(rig.finish(), (std::vector<int>{0x00, 0, 0, 0, 0, 2, 2}));
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    EXPECT_TRUE(recs[0].data_crc_ok);
    EXPECT_EQ(recs[0].data[99], 0x33);
    EXPECT_EQ(recs[0].data[100], 0x00);
    EXPECT_EQ(recs[0].data[511], 0x00);
}

// FORMAT with the ID table taken by DMA; then READ IDs show the gaps that were asked for.
std::vector<int> format(Rig& rig, int sectors, int n, int gpl, int fill, int head = 0,
                        const std::vector<int>& order = {}) {
    std::vector<std::uint8_t> table;
    for (int i = 0; i < sectors; ++i) {
        int r = order.empty() ? i + 1 : order[static_cast<std::size_t>(i)];
        table.insert(table.end(), {0, static_cast<std::uint8_t>(head), static_cast<std::uint8_t>(r),
                                   static_cast<std::uint8_t>(n)});
    }
    rig.fill_memory(BUFFER, table);
    rig.dma(0x4A, static_cast<int>(table.size()));
    rig.send({0x4D, head << 2, n, sectors, gpl, fill});
    return rig.finish();
}

TEST(Format, ReadIdIntervalsFollowTheGapAsked) {
    Rig rig("blank");
    rig.select(0);
    EXPECT_EQ(format(rig, 18, 2, 108, 0xE6), (std::vector<int>{0x00, 0, 0, 0, 0, 18, 2}));
    std::vector<Nanos> at;
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) {
        rig.send({0x4A, 0x00});
        std::vector<int> res = rig.finish();
        ASSERT_EQ(res[0], 0);
        order.push_back(res[5]);
        at.push_back(rig.irqs.back());
    }
    for (std::size_t i = 1; i < at.size(); ++i) {
        if (order[i] != order[i - 1] + 1) continue;  // across the index
        EXPECT_NEAR(static_cast<double>(at[i] - at[i - 1]), (62 + 512 + 108) * 16000.0, 2000.0);
    }
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    ASSERT_EQ(recs.size(), 18u);
    EXPECT_EQ(recs[0].id_pos, 146 + 12);
    EXPECT_EQ(recs[17].data[511], 0xE6);
    EXPECT_TRUE(recs[17].data_crc_ok);
    EXPECT_EQ(rig.disk().track(0, 0).size(), 12500u);
}

TEST(Format, InterleavedTableAndOtherRates) {
    struct Case {
        int rate, sectors, n, gpl;
        bool fm;
        std::size_t track_bytes;
    } cases[] = {
        {2, 9, 2, 0x50, false, 6250}, {0, 8, 3, 0x74, false, 12500}, {2, 8, 1, 0x2A, true, 3125},
        {3, 36, 2, 0x54, false, 25000},
    };
    for (const Case& c : cases) {
        Rig rig("blank", 5);
        rig.select(c.rate);
        std::vector<int> order;
        for (int i = 0; i < c.sectors; ++i) order.push_back((i * 2) % c.sectors + 1 + (i * 2 >= c.sectors && c.sectors % 2 == 0 ? 1 : 0));
        std::vector<std::uint8_t> table;
        for (int i = 0; i < c.sectors; ++i)
            table.insert(table.end(), {0, 0, static_cast<std::uint8_t>(order[static_cast<std::size_t>(i)]),
                                       static_cast<std::uint8_t>(c.n)});
        rig.fill_memory(BUFFER, table);
        rig.dma(0x4A, static_cast<int>(table.size()));
        rig.send({c.fm ? 0x0D : 0x4D, 0x00, c.n, c.sectors, c.gpl, 0xF6});
        std::vector<int> res = rig.finish();
        ASSERT_EQ(res.size(), 7u);
        EXPECT_EQ(res[0], 0);
        const pc::Track& t = rig.disk().track(0, 0);
        EXPECT_EQ(t.size(), c.track_bytes);
        std::vector<pc::TrackRecord> recs = pc::scan_track(t);
        ASSERT_EQ(recs.size(), static_cast<std::size_t>(c.sectors));
        for (int i = 0; i < c.sectors; ++i) {
            EXPECT_EQ(recs[static_cast<std::size_t>(i)].r, order[static_cast<std::size_t>(i)]);
            EXPECT_TRUE(recs[static_cast<std::size_t>(i)].data_crc_ok);
        }
        // And it reads back at that rate and encoding.
        rig.dma(0x46, pc::sector_bytes(c.n));
        rig.data_command(c.fm ? 0x06 : 0x46, 0, 0, 0, order[1], c.n, order[1]);
        res = rig.finish();
        EXPECT_EQ(res[0], 0);
        EXPECT_EQ(rig.mem(BUFFER), 0xF6);
    }
}

TEST(Format, ResetAfterTheIdTableLeavesTheOldTrackBehindTheCut) {
    Rig rig;
    rig.select(0);
    std::vector<pc::TrackRecord> before = pc::scan_track(rig.disk().track(0, 0));
    std::vector<std::uint8_t> table;
    for (int r = 1; r <= 18; ++r) table.insert(table.end(), {0, 0, static_cast<std::uint8_t>(r), 2});
    rig.fill_memory(BUFFER, table);
    rig.dma(0x4A, 4 * 5);
    rig.send({0x4D, 0x00, 2, 18, 0x6C, 0xE6});
    cut_when_count_runs_out(rig);
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    ASSERT_GE(recs.size(), 17u);
    for (const auto& r : recs) {
        if (r.r <= 4) {
            EXPECT_EQ(r.data[0], 0xE6) << "new sector " << int(r.r);
        } else if (r.r >= 6) {
            EXPECT_TRUE(r.data == before[r.r - 1u].data) << "old sector " << int(r.r);
            EXPECT_TRUE(r.data_crc_ok);
        }
    }
}

TEST(Format, StarvedDmaIsAnOverrun) {
    Rig rig;
    rig.select(0);
    rig.dma(0x4A, 8);  // two IDs, then the channel masks itself at TC
    rig.send({0x4D, 0x00, 2, 18, 0x6C, 0xF6});
    std::vector<int> res = rig.finish();
    ASSERT_EQ(res.size(), 7u);
    EXPECT_EQ(res[0], 0x40);
    EXPECT_EQ(res[1], 0x10);
}

TEST(ReadTrack, FromTheFirstDataFieldAcrossTheIndex) {
    struct Case {
        const char* medium;
        int type, rate, n;
        int track_bytes;
        Nanos byte_ns;
    } cases[] = {
        {"builtin:1440", 4, 0, 7, 12500, 16 * NS_PER_US},  // 16384 bytes: past the index once
        {"builtin:2880", 5, 3, 8, 25000, 8 * NS_PER_US},   // 32768 bytes at 1 Mbit/s
        {"builtin:720", 3, 2, 6, 6250, 32 * NS_PER_US},    // 8192 bytes at 250 kbit/s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.medium);
        Rig rig(c.medium, c.type);
        rig.select(c.rate);
        const pc::Track& t = rig.disk().track(0, 0);
        std::vector<pc::TrackRecord> recs = pc::scan_track(t);
        const int size = pc::sector_bytes(c.n);
        rig.dma(0x46, size);
        Nanos start = rig.now();
        rig.data_command(0x42, 0, 0, 0, 1, c.n, 1, 1, 0x80);
        std::vector<int> res = rig.finish();
        EXPECT_EQ(res, (std::vector<int>{0x40, 0x20, 0x20, 1, 0, 1, c.n}));
        for (int i = 0; i < size; ++i) {
            std::size_t pos = static_cast<std::size_t>((recs[0].data_pos + i) % c.track_bytes);
            ASSERT_EQ(rig.mem(BUFFER + static_cast<std::uint32_t>(i)), t.bytes[pos]) << i;
        }
        // Waits for the index, then one field of that many bytes and its two CRC bytes.
        Nanos took = rig.irqs.back() - start;
        Nanos field = (recs[0].data_pos + size + 2) * c.byte_ns;
        EXPECT_GT(took, field);
        EXPECT_LE(took, 200 * NS_PER_MS + field);
    }
}

TEST(ReadTrack, SectorsCountedToEot) {
    Rig rig;
    rig.select(0);
    rig.dma(0x46, 8192);
    rig.data_command(0x42, 0, 0, 0, 1, 2, 4);  // four 512-byte fields, DMA count larger
    std::vector<int> res = rig.finish();
    EXPECT_EQ(res, (std::vector<int>{0x40, 0x80, 0x00, 1, 0, 1, 2}));
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    EXPECT_EQ(rig.mem(BUFFER + 3 * 512 + 17), recs[3].data[17]);
}

}  // namespace
}  // namespace fdctest
