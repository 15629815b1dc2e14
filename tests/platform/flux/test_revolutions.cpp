// A flux disk in the drive: each turn of the disk meets the next captured revolution, so a
// weak sector reads bad in the revolution that holds the weak flux and good in the others;
// a write lands in every revolution at the same angle and the rest stays as captured.
#include "flux_fixture.h"
#include "platform/floppy/fdc_bench.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"

namespace pc::fluxtest {
namespace {

using fdctest::Rig;

const StandardGeometry& g1440() { return *geometry_by_name("1.44M"); }

Track std_track(int c, int h) {
    std::vector<std::uint8_t> data = image_pattern(18 * 512, static_cast<std::uint32_t>(c * 2 + h + 1));
    return standard_track(g1440(), c, h, data.data());
}

// Cylinder 0 of a 1.44M disk captured three times; sector 5 of head 0 weak in the second.
std::string weak_capture_file() {
    const std::string path = scratch() + "/weak.scp";
    const Track t0 = std_track(0, 0), t1 = std_track(0, 1);
    int data5 = 0;
    for (const TrackRecord& r : scan_track(t0))
        if (r.r == 5) data5 = r.data_pos;
    std::vector<FluxRevolution> h0, h1;
    for (int rev = 0; rev < 3; ++rev) {
        Capture k{.slow = 1.0 + 0.004 * rev, .interval_jitter = 0.05, .seed = static_cast<std::uint32_t>(rev + 1)};
        if (rev == 1) {
            k.weak_from = data5 + 200;
            k.weak_to = data5 + 230;
        }
        h0.push_back(capture(t0, k));
        k.weak_from = k.weak_to = -1;
        h1.push_back(capture(t1, k));
    }
    std::unique_ptr<Disk> d = flux_disk({{0, h0}, {1, h1}});
    std::string err;
    EXPECT_TRUE(save_image(*d, path, ImageFormat::SCP, &err)) << err;
    return path;
}

// READ DATA of one sector of cylinder 0, head 0: ST0, ST1, ST2 and the first byte read.
std::vector<int> read_sector(Rig& rig, int r) {
    rig.dma(0x46, 512);
    rig.data_command(0x46, 0, 0, 0, r, 2, r);
    std::vector<int> res = rig.finish();
    res.resize(7);
    return {res[0] & 0xC0, res[1], res[2], rig.mem(fdctest::BUFFER + 100)};
}

TEST(FluxRevolutions, WeakSectorBadOnceEveryThreeTurns) {
    const std::string path = weak_capture_file();
    Rig rig(path);
    rig.select(0);
    const std::vector<std::uint8_t> want = image_pattern(18 * 512, 1);
    std::vector<int> bad_at;
    for (int i = 0; i < 6; ++i) {
        std::vector<int> st = read_sector(rig, 5);
        if (st[1] == 0x20) {
            EXPECT_EQ(st[0], 0x40);
            EXPECT_EQ(st[2], 0x20) << "data CRC error: DD in ST2";
            bad_at.push_back(i);
        } else {
            EXPECT_EQ(st[0], 0x00) << "read " << i;
            EXPECT_EQ(st[3], want[4 * 512 + 100]) << "read " << i;
        }
        // Sectors away from the weak area read good in every revolution.
        std::vector<int> other = read_sector(rig, 12);
        EXPECT_EQ(other[0], 0x00);
        EXPECT_EQ(other[3], want[11 * 512 + 100]);
    }
    ASSERT_EQ(bad_at.size(), 2u) << "one read in three meets the weak revolution";
    EXPECT_EQ(bad_at[1] - bad_at[0], 3);
}

TEST(FluxRevolutions, WriteReplacesTheSameAngleInEveryRevolution) {
    const std::string path = weak_capture_file();
    Rig rig(path);
    rig.select(0);
    std::vector<std::uint8_t> fresh(512);
    for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    rig.fill_memory(fdctest::BUFFER, fresh);
    rig.dma(0x4A, 512);
    rig.data_command(0x45, 0, 0, 0, 9, 2, 9);
    std::vector<int> res = rig.finish();
    ASSERT_GE(res.size(), 3u);
    EXPECT_EQ(res[0] & 0xC0, 0);
    // Turn a few more times so that the written revolution has been left and come back.
    rig.spend(700 * NS_PER_MS);
    read_sector(rig, 1);

    const std::string saved = scratch() + "/written.scp";
    std::string err;
    ASSERT_TRUE(save_image(rig.disk(), saved, ImageFormat::SCP, &err)) << err;
    std::unique_ptr<Disk> back = load_image(saved, nullptr, &err);
    ASSERT_TRUE(back) << err;
    std::unique_ptr<Disk> before = load_image(path, nullptr, &err);
    ASSERT_TRUE(before) << err;
    for (int rev = 0; rev < 3; ++rev) {
        const std::vector<TrackRecord> now = scan_track(flux_revolution(*back, 0, 0, rev));
        const std::vector<TrackRecord> was = scan_track(flux_revolution(*before, 0, 0, rev));
        ASSERT_EQ(now.size(), 18u) << "revolution " << rev;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i].r == 9) {
                EXPECT_TRUE(now[i].data_crc_ok);
                EXPECT_EQ(now[i].data, fresh) << "revolution " << rev;
            } else {
                EXPECT_EQ(now[i].data_crc_ok, was[i].data_crc_ok) << "sector " << int(now[i].r);
                EXPECT_EQ(now[i].data, was[i].data) << "sector " << int(now[i].r);
                EXPECT_EQ(now[i].id_pos, was[i].id_pos) << "sector " << int(now[i].r) << " stays where it was";
            }
        }
        // The other head was not written: its flux is as captured.
        EXPECT_EQ(flux_of(*back)->tracks[1].revs[static_cast<std::size_t>(rev)].cells,
                  flux_of(*before)->tracks[1].revs[static_cast<std::size_t>(rev)].cells);
    }
}

TEST(FluxRevolutions, SectorFormatsTakeOnlyCapturesWhoseRevolutionsAgree) {
    const std::string weak = weak_capture_file();
    std::string err;
    std::unique_ptr<Disk> d = load_image(weak, nullptr, &err);
    ASSERT_TRUE(d) << err;
    std::string why;
    EXPECT_FALSE(format_holds(ImageFormat::IMD, *d, &why));
    EXPECT_NE(why.find("cylinder 0 head 0: revolutions 1 and 2 differ in sector 5"), std::string::npos) << why;
    EXPECT_TRUE(format_holds(ImageFormat::SCP, *d, &why)) << why;

    // Every revolution alike: the sectors go to a sector format.
    std::vector<FluxRevolution> revs = {capture(std_track(0, 0), {.seed = 3}),
                                        capture(std_track(0, 0), {.interval_jitter = 0.05, .seed = 4})};
    std::unique_ptr<Disk> good = flux_disk({{0, revs}});
    EXPECT_TRUE(format_holds(ImageFormat::IMD, *good, &why)) << why;
}

// A judgement counts what was written into the revolution under the head as the edit it
// becomes at the next save, and changes nothing: no edit is made, the track stays as written.
TEST(FluxRevolutions, AJudgementCountsAWriteNotYetAnEditAndChangesNothing) {
    std::string err, why;
    std::unique_ptr<Disk> d = load_image(weak_capture_file(), nullptr, &err);
    ASSERT_TRUE(d) << err;
    ASSERT_FALSE(format_holds(ImageFormat::IMD, *d, &why));
    // The data field of sector 5 (the weak span lies in it) changed in the presented
    // revolution as a write leaves it: every revolution takes it, so they agree again.
    Track& t = d->track(0, 0);
    int data5 = -1;
    for (const TrackRecord& r : scan_track(t))
        if (r.r == 5) data5 = r.data_pos;
    ASSERT_GE(data5, 0);
    for (int i = data5; i < data5 + 514; ++i) t.bytes[static_cast<std::size_t>(i)] ^= 0x5A;
    const Track written = t;
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(format_holds(ImageFormat::IMD, *d, &why)) << why;
    EXPECT_TRUE(flux_of(*d)->tracks[0].edits.empty());
    EXPECT_TRUE(d->track(0, 0) == written);
    // The save makes the edit, and the file it writes holds the same judgement.
    std::string content;
    ASSERT_TRUE(encode_image(*d, ImageFormat::SCP, &content, &err)) << err;
    EXPECT_EQ(flux_of(*d)->tracks[0].edits.size(), 1u);
    std::unique_ptr<Disk> back = decode_image(ImageFormat::SCP, content, &err);
    ASSERT_TRUE(back) << err;
    EXPECT_TRUE(format_holds(ImageFormat::IMD, *back, &why)) << why;
}

TEST(FluxRevolutions, ScpFileWeWriteNamesItsMakerAndChecksum) {
    const std::string s = read_file(weak_capture_file());
    ASSERT_GT(s.size(), 0x2B0u);
    const std::uint8_t flags = static_cast<std::uint8_t>(s[8]);
    EXPECT_TRUE(flags & 0x80) << "made by another program than the capture hardware";
    EXPECT_TRUE(flags & 0x01) << "index-aligned";
    EXPECT_EQ(s[5], 3) << "revolutions";
    std::uint32_t sum = 0;
    for (std::size_t i = 0x10; i < s.size(); ++i) sum += static_cast<std::uint8_t>(s[i]);
    std::uint32_t stored = 0;
    for (int i = 3; i >= 0; --i) stored = stored << 8 | static_cast<std::uint8_t>(s[0x0C + static_cast<std::size_t>(i)]);
    EXPECT_EQ(sum, stored);
    EXPECT_EQ(s.substr(s.size() - 4), "FPCS");
}

}  // namespace
}  // namespace pc::fluxtest
