// Where the two controller families differ, at the ports: VERSION, PERPENDICULAR MODE, the
// recalibrate step limit and the 1 Mbit/s rate; and the recording mode's three effects on
// gap 2 (what FORMAT writes, where WRITE DATA opens the write gate, where the data separator
// starts looking for the data mark).
#include "platform/floppy/fdc_bench.h"

#include <stdlib.h>

#include "platform/formats/image_file.h"
#include "platform/media/track_codec.h"
#include "support/scratch.h"
#include "platform/session/save_image.h"

namespace fdctest {
namespace {

using pc::FdcFamily;

constexpr FdcFamily I82077AA = FdcFamily::I82077AA;
constexpr FdcFamily UPD765A = FdcFamily::UPD765A;

// Gap 2 of record `i` as it lies on the track: from the ID's CRC to the data field's sync.
int gap2_on_track(const pc::Track& t, std::size_t i) {
    std::vector<pc::TrackRecord> recs = pc::scan_track(t);
    if (i >= recs.size() || !recs[i].has_data) return -1;
    return recs[i].data_pos - recs[i].id_pos - (4 + 4 + 2) - (12 + 4);
}

// FORMAT of `sectors` 512-byte sectors on cylinder 0 head 0, table by DMA.
std::vector<int> format_track(Rig& rig, int sectors, int gpl) {
    std::vector<std::uint8_t> table;
    for (int r = 1; r <= sectors; ++r) table.insert(table.end(), {0, 0, static_cast<std::uint8_t>(r), 2});
    rig.fill_memory(BUFFER, table);
    rig.dma(0x4A, static_cast<int>(table.size()));
    rig.send({0x4D, 0x00, 2, sectors, gpl, 0xF6});
    return rig.finish();
}

TEST(Family, CommandsStepLimitAndRates) {
    struct Case {
        FdcFamily family;
        std::vector<int> version;      // result of VERSION
        int perpendicular_msr;         // status after the two bytes of PERPENDICULAR MODE
        int recal_st0, head_after;     // RECALIBRATE from cylinder 79
        int read_id_st0, read_id_st1;  // READ ID of a 2.88 MB diskette at 1 Mbit/s
    } cases[] = {
        {I82077AA, {0x90}, 0x80, 0x20, 0, 0x00, 0x00},
        {UPD765A, {0x80}, 0xD0, 0x70, 2, 0x40, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family == UPD765A ? "765A" : "82077AA");
        Rig rig("builtin:2880", 5, false, c.family);
        rig.select(3);
        rig.irqs.clear();
        rig.send({0x10});
        EXPECT_EQ(rig.results(), c.version);
        rig.send({0x12});
        if (c.family == UPD765A) {
            EXPECT_EQ(rig.results(), (std::vector<int>{0x80}));  // invalid at its first byte
        } else {
            rig.send({0x00});
            EXPECT_EQ(rig.msr(), c.perpendicular_msr);  // no result phase
        }
        EXPECT_TRUE(rig.irqs.empty());

        // READ ID at rate code 3: a sector at once, or nothing decodes (MA after two index
        // pulses: 200-400 ms at 300 rpm).
        Nanos start = rig.now();
        rig.send({0x4A, 0x00});
        std::vector<int> r = rig.finish();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0], c.read_id_st0);
        EXPECT_EQ(r[1], c.read_id_st1);
        Nanos took = rig.irqs.back() - start;
        if (c.read_id_st1) {
            EXPECT_GE(took, 200 * NS_PER_MS);
            EXPECT_LE(took, 405 * NS_PER_MS);
        } else {
            EXPECT_LT(took, 10 * NS_PER_MS);
        }

        // SRT Ah: 6 units, 3 ms at 1 Mbit/s on both (the 765A counts without a data clock as
        // at 500 kbit/s: 6 ms).
        rig.seek(79);
        start = rig.now();
        rig.send({0x07, 0x00});
        ASSERT_TRUE(rig.wait_irq());
        EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{c.recal_st0, 0}));
        EXPECT_EQ(rig.board().drives[0].head_cylinder, c.head_after);
        double pulse_ns = c.family == UPD765A ? 6e6 : 3e6;
        double pulses = c.family == UPD765A ? 77 : 79;
        EXPECT_NEAR(static_cast<double>(rig.irqs.back() - start), pulses * pulse_ns, 20e3);
    }
}

// What is common stays common: reset polling, a read at 500 kbit/s and the 765A's format.
TEST(Family, SharedBehaviourOnTheUpd765a) {
    Rig rig("builtin:1440", 4, false, UPD765A);
    port_out(0x3F2, 0x18);
    rig.spend(NS_PER_MS);
    port_out(0x3F2, 0x1C);
    ASSERT_TRUE(rig.wait_irq());
    for (int d = 0; d < 4; ++d) EXPECT_EQ(rig.sense_interrupt(), (std::vector<int>{0xC0 | d, 0}));
    rig.select(0);
    rig.dma(0x46, 1024);
    rig.data_command(0x46, 0, 0, 0, 1, 2, 1);
    EXPECT_EQ(rig.finish(), (std::vector<int>{0x40, 0x80, 0, 1, 0, 1, 2}));  // EN: count past EOT
    EXPECT_EQ(format_track(rig, 18, 0x6C)[0], 0x00);
    EXPECT_EQ(gap2_on_track(rig.disk().track(0, 0), 0), 22);
}

// The gap 2 FORMAT writes, by mode, data rate and reset; the program's 2.88 MB format (36
// sectors, GPL 115) fits one revolution only with the conventional gap.
TEST(Family, FormatGap2FollowsTheRecordingMode) {
    struct Case {
        const char* what;
        int rate;                 // rate code
        std::vector<int> before;  // PERPENDICULAR MODE byte, then a reset (-1 DOR, -2 DSR)
        int gap2;
        std::size_t sectors_read;
    } cases[] = {
        {"conventional at 1 Mbit/s", 3, {}, 22, 36},
        {"GAP+WGATE at 1 Mbit/s", 3, {0x03}, 41, 35},
        {"GAP+WGATE at 500 kbit/s", 0, {0x03}, 41, 17},
        {"WGATE only", 3, {0x01}, 22, 36},
        {"GAP only (reserved)", 3, {0x02}, 22, 36},
        {"D0 at 1 Mbit/s", 3, {0x84}, 41, 35},
        {"D0 at 500 kbit/s", 0, {0x84}, 22, 18},
        {"D1 only", 3, {0x88}, 22, 36},
        {"D0 kept without OW", 3, {0x84, 0x00}, 41, 35},
        {"D0 cleared with OW", 3, {0x84, 0x80}, 22, 36},
        {"GAP+WGATE, DOR reset", 3, {0x03, -1}, 22, 36},
        {"GAP+WGATE, DSR reset", 3, {0x03, -2}, 22, 36},
        {"D0 survives a DOR reset", 3, {0x84, -1}, 41, 35},
        {"D0 survives a DSR reset", 3, {0x84, -2}, 41, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig("blank", 5);
        rig.select(c.rate);
        for (int b : c.before) {
            if (b == -1) {
                port_out(0x3F2, 0x18);
                rig.spend(NS_PER_MS);
                port_out(0x3F2, 0x1C);
            } else if (b == -2) {
                port_out(0x3F4, static_cast<std::uint8_t>(0x80 | c.rate));
            }
            if (b < 0) {
                ASSERT_TRUE(rig.wait_irq());
                for (int d = 0; d < 4; ++d) rig.sense_interrupt();
                rig.send({0x03, 0xAF, 0x02});
            } else {
                rig.send({0x12, b});
            }
        }
        int sectors = c.rate == 3 ? 36 : 18;
        EXPECT_EQ(format_track(rig, sectors, c.rate == 3 ? 115 : 0x6C)[0], 0x00);
        const pc::Track& t = rig.disk().track(0, 0);
        EXPECT_EQ(gap2_on_track(t, 0), c.gap2);
        std::size_t whole = 0;
        for (const pc::TrackRecord& rec : pc::scan_track(t)) whole += rec.has_data && rec.data_crc_ok;
        EXPECT_EQ(whole, c.sectors_read);
    }
}

// Where WRITE DATA opens the write gate after the ID, seen as what is left of a marked gap 2,
// and where the data separator then finds the data mark.
TEST(Family, WriteGateAndDataSeparatorByMode) {
    struct Case {
        const char* what;
        const char* medium;
        int type, rate, track_gap2;
        int perpendicular;   // PERPENDICULAR MODE byte, -1 none
        int gap2_left;       // marked gap 2 bytes not rewritten
        int read_st1, read_st2;
    } cases[] = {
        {"conventional, 500 kbit/s", "builtin:1440", 4, 0, 22, -1, 22, 0, 0},
        {"perpendicular, 500 kbit/s", "builtin:1440", 4, 0, 22, 0x01, 3, 0, 0},
        {"conventional, 1 Mbit/s", "builtin:2880", 5, 3, 41, -1, 22, 0, 0},
        {"perpendicular, 1 Mbit/s", "builtin:2880", 5, 3, 41, 0x03, 3, 0, 0},
        {"D0, 1 Mbit/s", "builtin:2880", 5, 3, 41, 0x84, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.medium, c.type);
        rig.select(c.rate);
        if (c.perpendicular >= 0) rig.send({0x12, c.perpendicular});
        // Sector 1's gap 2 marked with 33h so that what the write covers shows.
        pc::Track t = rig.disk().track(0, 0);
        std::vector<pc::TrackRecord> recs = pc::scan_track(t);
        ASSERT_FALSE(recs.empty());
        const int id_end = recs[0].id_pos + 4 + 4 + 2;
        ASSERT_EQ(gap2_on_track(t, 0), c.track_gap2);
        for (int i = 0; i < c.track_gap2; ++i) t.bytes[static_cast<std::size_t>(id_end + i)] = 0x33;
        rig.set_track(0, 0, t);

        std::vector<std::uint8_t> data = pattern(512, c.rate);
        rig.fill_memory(BUFFER, data);
        rig.dma(0x4A, 512);
        rig.data_command(0x45, 0, 0, 0, 1, 2, 1);
        EXPECT_EQ(rig.finish(), (std::vector<int>{0x00, 0, 0, 1, 0, 1, 2}));
        const pc::Track& after = rig.disk().track(0, 0);
        int left = 0;
        while (left < 64 && after.bytes[static_cast<std::size_t>(id_end + left)] == 0x33) ++left;
        EXPECT_EQ(left, c.gap2_left);
        // From the gate on: the rewritten gap bytes, or the sync at once.
        EXPECT_EQ(after.bytes[static_cast<std::size_t>(id_end + left)], c.perpendicular >= 0 ? 0x4E : 0x00);

        rig.fill_memory(BUFFER, std::vector<std::uint8_t>(512, 0));
        rig.dma(0x46, 512);
        rig.data_command(0x46, 0, 0, 0, 1, 2, 1);
        std::vector<int> r = rig.finish();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[1], c.read_st1);
        EXPECT_EQ(r[2], c.read_st2);
        EXPECT_EQ(rig.mem(BUFFER + 511), data[511]);
    }
}

// A conventional track read in 1 Mbit/s perpendicular mode: the data separator starts
// looking 43 bytes after the ID, past the data mark at 34, and finds none (MA + MD). The
// perpendicular track reads in either mode.
TEST(Family, DataSeparatorStartsWhereTheModeSays) {
    struct Case {
        int format_mode, read_mode;  // PERPENDICULAR MODE bytes, -1 none
        std::vector<int> result_head;
    } cases[] = {
        {-1, 0x03, {0x40, 0x01, 0x01}},
        {0x03, -1, {0x00, 0x00, 0x00}},
        {0x03, 0x03, {0x00, 0x00, 0x00}},
        {-1, -1, {0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format_mode << " " << c.read_mode);
        Rig rig("blank", 5);
        rig.select(3);
        if (c.format_mode >= 0) rig.send({0x12, c.format_mode});
        ASSERT_EQ(format_track(rig, 36, 0x54)[0], 0x00);
        rig.send({0x12, c.read_mode >= 0 ? c.read_mode : 0x00});
        rig.dma(0x46, 512);
        rig.data_command(0x46, 0, 0, 0, 5, 2, 5);
        std::vector<int> r = rig.finish();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(std::vector<int>(r.begin(), r.begin() + 3), c.result_head);
    }
}

// A track keeps the gap 2 it was formatted with through a lossless file, and a raw 2.88 MB
// image loads as the standard perpendicular layout whatever the controller is set to.
TEST(Family, ImagesKeepTheRecordingMode) {
    const std::string dir = scratch::case_dir("family");
    for (int mode : {-1, 0x03}) {
        SCOPED_TRACE(mode);
        Rig rig("blank", 5);
        rig.select(3);
        if (mode >= 0) rig.send({0x12, mode});
        ASSERT_EQ(format_track(rig, 36, 0x54)[0], 0x00);
        // MFI is the lossless format that holds 1 Mbit/s tracks.
        const std::string path = dir + "/t.mfi";
        std::string error;
        ASSERT_TRUE(pc::save_image(rig.disk(), path, pc::ImageFormat::MFI, &error)) << error;
        std::unique_ptr<pc::Disk> back = pc::load_image(path, nullptr, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(gap2_on_track(back->track(0, 0), 35), mode >= 0 ? 41 : 22);
        unlink(path.c_str());
    }
    const std::string raw = dir + "/ed.img";
    std::string error;
    ASSERT_TRUE(pc::save_image(pc::standard_disk(*pc::geometry_by_name("2.88M"), nullptr), raw,
                               pc::ImageFormat::RAW, &error)) << error;
    Rig rig(raw, 5, false, UPD765A);
    EXPECT_EQ(gap2_on_track(rig.disk().track(0, 0), 0), 41);
    EXPECT_EQ(pc::scan_track(rig.disk().track(79, 1)).size(), 36u);
    unlink(raw.c_str());
}

}  // namespace
}  // namespace fdctest
