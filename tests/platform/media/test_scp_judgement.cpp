// SCP keeps flux: a track it is given as bytes (from other media, or a capture's track
// written over) is written as flux and read back by the data separator, and what does not
// come back as it was is a loss, named like any other format's, that only --lossy writes.
#include "formats_fixture.h"
#include "platform/flux/flux.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/session/save_image.h"

namespace pc {
namespace {

using namespace pc::test;

// A 1.44M disk of patterned sectors.
Disk patterned() {
    const StandardGeometry* g = geometry_by_name("1.44M");
    const std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(g->image_bytes), 3);
    return standard_disk(*g, image.data());
}

// `t` with its last `bytes` (gap before the index) cut off: a track shorter than one turn.
Track shortened(Track t, std::size_t bytes) {
    t.bytes.resize(t.bytes.size() - bytes);
    t.marks.resize(t.marks.size() - bytes);
    return t;
}

std::string sectors_of(const Disk& d) {
    std::string out;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) out += findings(d.track(c, h));
    return out;
}

TEST(ScpJudgement, ATrackItsFluxDoesNotGiveBackIsNamedAndOnlyLossyWritesIt) {
    Disk d = patterned();
    d.track(0, 1) = shortened(d.track(0, 1), 40);
    const Capacity cap = judge_capacity(ImageFormat::SCP, d);
    ASSERT_EQ(cap.lost.size(), 1u) << cap.reasons();
    EXPECT_EQ(cap.lost[0].c * 2 + cap.lost[0].h, 1);
    EXPECT_EQ(cap.lost[0].what, "not kept as it is (gaps and positions changed)");

    const std::string dir = scratch::case_dir("scpjudge");
    const std::string mfi = dir + "/short.mfi", scp = dir + "/short.scp";
    std::string err;
    ASSERT_TRUE(save_image(d, mfi, ImageFormat::MFI, &err)) << err;
    EXPECT_EQ(convert_forced(mfi, scp, false, &err), 2);
    EXPECT_NE(err.find("cylinder 0 head 1: not kept as it is"), std::string::npos) << err;
    EXPECT_FALSE(have_file(scp));
    err.clear();
    EXPECT_EQ(convert_forced(mfi, scp, true, &err), 0) << err;
    EXPECT_NE(err.find("1 track changed"), std::string::npos) << err;
    EXPECT_NE(err.find("cylinder 0 head 1"), std::string::npos) << err;
    ImageFormat got{};
    std::unique_ptr<Disk> back = load_image(scp, &got, &err);
    ASSERT_TRUE(back) << err;
    EXPECT_TRUE(sectors_of(*back) == sectors_of(d));  // the sectors survive; the track's length does not
}

TEST(ScpJudgement, AnEditOfACaptureIsJudgedByWhatItsFluxGivesBack) {
    std::string content, err;
    ASSERT_TRUE(encode_image(patterned(), ImageFormat::SCP, &content, &err)) << err;
    std::unique_ptr<Disk> d = decode_image(ImageFormat::SCP, content, &err);
    ASSERT_TRUE(d && flux_of(*d)) << err;
    EXPECT_TRUE(judge_capacity(ImageFormat::SCP, *d).holds());

    // A byte of sector data written over (its CRC now bad): the flux holds it.
    Track& t = d->track(0, 0);
    const std::vector<TrackRecord> recs = scan_track(t);
    ASSERT_GE(recs.size(), 3u);
    t.bytes[static_cast<std::size_t>(recs[2].data_pos) + 100] ^= 0x5A;
    const Track edited = t;
    EXPECT_TRUE(judge_capacity(ImageFormat::SCP, *d).holds()) << judge_capacity(ImageFormat::SCP, *d).reasons();
    ASSERT_TRUE(encode_image(*d, ImageFormat::SCP, &content, &err)) << err;
    std::unique_ptr<Disk> back = decode_image(ImageFormat::SCP, content, &err);
    ASSERT_TRUE(back) << err;
    EXPECT_TRUE(back->track(0, 0) == edited);

    // A track of another length written in its place: the flux gives back a whole turn.
    d->track(1, 0) = shortened(d->track(1, 0), 40);
    const Capacity cap = judge_capacity(ImageFormat::SCP, *d);
    ASSERT_EQ(cap.lost.size(), 1u) << cap.reasons();
    EXPECT_EQ(cap.lost[0].c, 1);
    EXPECT_EQ(cap.lost[0].h, 0);
}

TEST(ScpJudgementFixtures, TracksOfAnotherToolsHfeOffOneTurnAreNamed) {
    const std::string hfe = fixtures_dir() + "/525-2dd-cpm.hfe";
    if (!have_file(hfe)) GTEST_SKIP() << "sample files not present in " << fixtures_dir();
    const std::string scp = scratch::case_dir("scpjudge") + "/cpm.scp";
    std::string err;
    EXPECT_EQ(convert_forced(hfe, scp, false, &err), 2);
    EXPECT_NE(err.find("cylinders 0-39, both heads: not kept as it is (gaps and positions changed)"),
              std::string::npos)
        << err;
    EXPECT_EQ(convert_forced(hfe, scp, true, &err), 0) << err;
    ImageFormat got{};
    std::unique_ptr<Disk> from = load_image(hfe, &got, &err), back = load_image(scp, &got, &err);
    ASSERT_TRUE(from && back) << err;
    EXPECT_TRUE(sectors_of(*back) == sectors_of(*from));
}

}  // namespace
}  // namespace pc
