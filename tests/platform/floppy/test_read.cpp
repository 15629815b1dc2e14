// READ ID and READ DATA at the ports, against what the chip gives for the same medium.
#include "platform/floppy/fdc_bench.h"

#include "platform/media/track_codec.h"

namespace fdctest {
namespace {

using pc::Encoding;
using pc::SectorLayout;
using pc::TrackLayout;

// A 500 kbit/s MFM track of 512-byte sectors, each changed by `edit` (cylinder 0, head 0).
pc::Track fixture_track(int sectors, void (*edit)(SectorLayout&, int r)) {
    TrackLayout l;
    l.gaps = pc::controller_gaps(Encoding::MFM, 500, 0x6C);
    for (int r = 1; r <= sectors; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        // Seeding by R gives the sectors different data, so a transfer from the wrong one shows.
        s.data = pattern(512, r);
        // Runs after the fields above are set, so an edit can override them; a null edit leaves a
        // plain track.
        if (edit) edit(s, r);
        l.sectors.push_back(s);
    }
    return pc::build_track(l);
}

TEST(ReadId, StandardTrackInRotationOrderAtCrcTime) {
    Rig rig;
    rig.select(0);
    // On this track the IDs run from 1 to 18 in the order they pass the head, so recs[r - 1] below
    // is sector r.
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(0, 0));
    int last_r = -1;
    for (int i = 0; i < 40; ++i) {
        rig.send({0x4A, 0x00});
        std::vector<int> res = rig.finish();
        ASSERT_EQ(res.size(), 7u);
        EXPECT_EQ(res[0], 0x00);
        EXPECT_EQ(res[1], 0x00);
        int r = res[5];
        EXPECT_EQ(res[6], 2);
        if (last_r > 0) {
            // No ID may be missed between two commands; after 18 the expected one is 18 % 18 + 1 =
            // 1.
            EXPECT_EQ(r, last_r % 18 + 1) << "IDs come in rotation order";
        }
        last_r = r;
        // The interrupt comes as the ID's second CRC byte has passed the head: 10 bytes from
        // the start of its mark, 16 us each.
        Nanos crc_end = (recs[static_cast<std::size_t>(r - 1)].id_pos + 10) * 16 * NS_PER_US;
        // The 10 bytes are three A1h, FEh, C, H, R, N and two CRC bytes; at 500 kbit/s a byte
        // takes 8 x 2 us.
        EXPECT_EQ(rig.rotation_phase(rig.irqs.back()), crc_end) << "sector " << r;
    }
}

TEST(ReadId, NothingToFind) {
    struct Case {
        const char* medium;
        int rate;
        int cmd;
    } cases[] = {
        {"blank", 0, 0x4A},        // unformatted
        {"builtin:1440", 2, 0x4A}, // 250 kbit/s on a 500 kbit/s track
        {"builtin:1440", 0, 0x0A}, // FM on an MFM track
        {"builtin:720", 0, 0x4A},  // 500 kbit/s on a 250 kbit/s track
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.medium);
        Rig rig(c.medium);
        rig.select(c.rate);
        Nanos start = rig.now();
        rig.send({c.cmd, 0x00});
        std::vector<int> res = rig.finish();
        ASSERT_EQ(res.size(), 7u);
        EXPECT_EQ(res[0], 0x40);
        EXPECT_EQ(res[1], 0x01);
        EXPECT_EQ(res[2], 0x00);
        // At the second index pulse: between one and two revolutions.
        Nanos took = rig.irqs.back() - start;
        // A revolution takes 200 ms. The command starts somewhere between two index pulses, so the
        // first is at most one revolution away and the second comes a whole revolution later.
        EXPECT_GT(took, 200 * NS_PER_MS);
        EXPECT_LE(took, 400 * NS_PER_MS);
        EXPECT_EQ(rig.rotation_phase(rig.irqs.back()), 0);
    }
}

TEST(ReadId, NoMediumNeverInterrupts) {
    Rig rig("none");
    rig.select(0);
    rig.send({0x4A, 0x00});
    // An empty drive gives no index pulses to end the search. The wait of 5 s is 25 revolutions,
    // where a disk without a readable ID ends it within two.
    EXPECT_FALSE(rig.wait_irq(5000 * NS_PER_MS));
    EXPECT_EQ(rig.msr(), 0x10);  // still executing
}

TEST(ReadData, EndsAsTheChipEndsThem) {
    struct Case {
        const char* what;
        // `head` is the side selected in the command; c, h, r and n are the ID to look for. So
        // "wrong cylinder" asks for C = 5 while the head stands on 0. `count` is the DMA length in
        // bytes.
        int cmd, head, c, h, r, n, eot, count;
        // ST0, ST1, ST2, then the C, H, R, N where a next command would go on. Ending at sector 18
        // without MT gives C 1, R 1; with MT on side 0 only H and R move on. "EOT without TC" asks
        // for 4096 bytes but runs out of sectors after 1024, hence 40h and 80h.
        std::vector<int> result;
    } cases[] = {
        {"count = run", 0x46, 0, 0, 0, 1, 2, 18, 3 * 512, {0x00, 0, 0, 0, 0, 4, 2}},
        {"last = EOT", 0x46, 0, 0, 0, 17, 2, 18, 2 * 512, {0x00, 0, 0, 1, 0, 1, 2}},
        {"MT onto side 1", 0xC6, 0, 0, 0, 18, 2, 18, 2 * 512, {0x04, 0, 0, 0, 1, 2, 2}},
        {"MT ends side 1", 0xC6, 1, 0, 1, 18, 2, 18, 512, {0x04, 0, 0, 1, 0, 1, 2}},
        {"MT side 0 at EOT", 0xC6, 0, 0, 0, 18, 2, 18, 512, {0x00, 0, 0, 0, 1, 1, 2}},
        {"EOT without TC", 0x46, 0, 0, 0, 1, 2, 2, 4096, {0x40, 0x80, 0, 1, 0, 1, 2}},
        {"wrong cylinder", 0x46, 0, 5, 0, 1, 2, 18, 512, {0x40, 0x04, 0x10, 5, 0, 1, 2}},
        {"no such sector", 0x46, 0, 0, 0, 30, 2, 30, 512, {0x40, 0x04, 0x00, 0, 0, 30, 2}},
        {"other size code", 0x46, 0, 0, 0, 1, 3, 18, 1024, {0x40, 0x04, 0x00, 0, 0, 1, 3}},
        {"FM on MFM", 0x06, 0, 0, 0, 1, 2, 18, 512, {0x40, 0x01, 0x00, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.select(0);
        rig.dma(0x46, c.count);
        rig.data_command(c.cmd, c.head, c.c, c.h, c.r, c.n, c.eot);
        EXPECT_EQ(rig.finish(), c.result);
    }
}

TEST(ReadData, TransfersTheSectorsAndStopsAtTheCount) {
    Rig rig;
    rig.select(0);
    rig.seek(4);
    std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(4, 1));
    rig.fill_memory(BUFFER, std::vector<std::uint8_t>(3000, 0x5A));
    rig.dma(0x46, 1024 + 100);  // two sectors and a bit of a third
    rig.data_command(0x46, 1, 4, 1, 7, 2, 18);
    std::vector<int> res = rig.finish();
    EXPECT_EQ(res, (std::vector<int>{0x04, 0, 0, 4, 1, 10, 2}));  // TC in sector 9: R + 1
    // Sector 7 is recs[6]; the last byte, i = 1123, is byte 99 of recs[8], which is sector 9.
    for (int i = 0; i < 1124; ++i)
        ASSERT_EQ(rig.mem(BUFFER + static_cast<std::uint32_t>(i)),
                  recs[static_cast<std::size_t>(6 + i / 512)].data[static_cast<std::size_t>(i % 512)])
            << i;
    EXPECT_EQ(rig.mem(BUFFER + 1124), 0x5A);
    // The 8237 counts down from the length minus one and rolls over to FFFFh at terminal count.
    EXPECT_EQ(rig.dma_count(), 0xFFFF);
    // TC mid-sector: the interrupt comes when that sector's CRC has passed.
    Nanos crc_end = (recs[8].data_pos + 512 + 2) * 16 * NS_PER_US;
    EXPECT_EQ(rig.rotation_phase(rig.irqs.back()), crc_end);
}

TEST(ReadData, FaultsOnTheMedium) {
    struct Case {
        const char* what;
        void (*edit)(SectorLayout&, int);
        int cmd, r, eot, count;
        // A bad data CRC sets 20h in both ST1 and ST2, a bad ID CRC in ST1 only. An unwanted data
        // mark without SK ends the command at that sector with ST2 40h, yet ST0 stays 00h. IDs
        // with C = FFh give ST2 12h: wrong cylinder (10h) plus bad cylinder (02h).
        std::vector<int> result;
    } cases[] = {
        {"data CRC", [](SectorLayout& s, int r) { s.data_crc_ok = r != 2; }, 0x46, 1, 3, 1536,
         {0x40, 0x20, 0x20, 0, 0, 2, 2}},
        {"ID CRC", [](SectorLayout& s, int r) { s.id_crc_ok = r != 2; }, 0x46, 2, 3, 512,
         {0x40, 0x20, 0x00, 0, 0, 2, 2}},
        {"deleted mark", [](SectorLayout& s, int r) { s.deleted = r == 2; }, 0x46, 1, 3, 1536,
         {0x00, 0x00, 0x40, 0, 0, 2, 2}},
        {"deleted skipped", [](SectorLayout& s, int r) { s.deleted = r == 2; }, 0x66, 1, 3, 1024,
         {0x00, 0x00, 0x40, 1, 0, 1, 2}},
        {"READ DELETED on normal", nullptr, 0x4C, 1, 3, 1536, {0x00, 0x00, 0x40, 0, 0, 1, 2}},
        {"no data mark", [](SectorLayout& s, int r) { s.has_data = r != 1; }, 0x46, 1, 1, 512,
         {0x40, 0x01, 0x01, 0, 0, 1, 2}},
        {"bad cylinder", [](SectorLayout& s, int) { s.c = 0xFF; }, 0x46, 1, 1, 512,
         {0x40, 0x04, 0x12, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.set_track(0, 0, fixture_track(18, c.edit));
        rig.select(0);
        rig.dma(0x46, c.count);
        rig.data_command(c.cmd, 0, 0, 0, c.r, 2, c.eot);
        EXPECT_EQ(rig.finish(), c.result);
    }
}

TEST(ReadData, SkippedSectorIsNotTransferred) {
    Rig rig;
    rig.set_track(0, 0, fixture_track(18, [](SectorLayout& s, int r) { s.deleted = r == 2; }));
    rig.select(0);
    rig.dma(0x46, 1024);
    rig.data_command(0x66, 0, 0, 0, 1, 2, 3);  // SK: sectors 1 and 3
    EXPECT_EQ(rig.finish(), (std::vector<int>{0x00, 0x00, 0x40, 1, 0, 1, 2}));  // TC at EOT
    // The skipped sector must leave no gap in memory and use up none of the DMA count, so sector 3
    // follows sector 1 directly.
    EXPECT_EQ(rig.mem(BUFFER + 512), pattern(512, 3)[0]);
    EXPECT_EQ(rig.mem(BUFFER + 1023), pattern(512, 3)[511]);
}

TEST(ReadData, SizeCodeZeroPassesDtlBytes) {
    Rig rig;
    TrackLayout l;
    l.gaps = pc::controller_gaps(Encoding::MFM, 500, 0x1B);
    for (int r = 1; r <= 4; ++r) {
        SectorLayout s;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 0;
        s.data = pattern(128, r);
        l.sectors.push_back(s);
    }
    rig.set_track(0, 0, pc::build_track(l));
    rig.select(0);
    rig.fill_memory(BUFFER, std::vector<std::uint8_t>(256, 0x5A));
    rig.dma(0x46, 2 * 40);
    // The last two arguments are GPL and DTL. With N = 0 only the first 40 bytes of each 128-byte
    // sector are passed, so 80 bytes cover sectors 1 and 2 and the result gives R = 3.
    rig.data_command(0x46, 0, 0, 0, 1, 0, 4, 0x1B, 40);
    EXPECT_EQ(rig.finish(), (std::vector<int>{0x00, 0, 0, 0, 0, 3, 0}));
    EXPECT_EQ(rig.mem(BUFFER + 39), pattern(128, 1)[39]);
    // The other 88 bytes of sector 1 never reach memory, so sector 2 starts at offset 40.
    EXPECT_EQ(rig.mem(BUFFER + 40), pattern(128, 2)[0]);
    EXPECT_EQ(rig.mem(BUFFER + 80), 0x5A);
}

TEST(ReadData, StarvedDmaIsAnOverrun) {
    struct Case {
        const char* what;
        // DOR 1Ch has motor A, the DMA and interrupt gate and the released reset on; 14h clears
        // bit 3, the gate.
        int dor;
        bool program;
    } cases[] = {{"channel masked", 0x1C, false}, {"DOR gate off", 0x14, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.select(0);
        // Left out in the first case, so the channel stays masked and the controller's requests go
        // unanswered although the gate is open.
        if (c.program) rig.dma(0x46, 512);
        port_out(0x3F2, static_cast<std::uint8_t>(c.dor));
        rig.data_command(0x46, 0, 0, 0, 1, 2, 18);
        // With the gate off the interrupt cannot come either: look at the phase instead.
        for (int i = 0; i < 100000 && (rig.msr() & 0xC0) != 0xC0; ++i) rig.spend(10 * NS_PER_US);
        // Reached once MSR shows RQM and DIO (C0h), or after 100000 x 10 us = 1 s without them.
        std::vector<int> res = rig.results();
        ASSERT_EQ(res.size(), 7u);
        EXPECT_EQ(res[0], 0x40);
        EXPECT_EQ(res[1], 0x10);
    }
}

}  // namespace
}  // namespace fdctest
