// The track analysis: every kind of anomaly found on the track that shows it and nowhere
// else, positions in bytes and microseconds, and the lines the text report closes a track with.
#include <gtest/gtest.h>

#include <functional>

#include "platform/media/formats_fixture.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/report/track_analysis.h"

namespace pc {
namespace {

using namespace pc::test;

// A 1.44M-style track of sectors 1..S, each changed by `edit` before the track is built.
Track track_of(int sectors, const std::function<void(int, SectorLayout&)>& edit, int rate = 500,
               Encoding enc = Encoding::MFM) {
    TrackLayout l;
    l.rate_kbps = rate;
    l.encoding = enc;
    l.gaps = controller_gaps(enc, rate, 0x1B);
    for (int r = 1; r <= sectors; ++r) {
        SectorLayout s;
        s.c = 3;
        s.h = 1;
        s.r = static_cast<std::uint8_t>(r);
        s.n = 2;
        edit(r, s);
        l.sectors.push_back(s);
    }
    return build_track(l);
}

// Gives the ID of field `i` another size code, with a good CRC, its data field left alone.
void resize_id(Track* t, int i, int n) {
    const TrackRecord rec = scan_track(*t)[static_cast<std::size_t>(i)];
    TrackWriter w(t->encoding);
    w.address_mark(MARK_ID);
    const std::uint8_t chrn[4] = {rec.c, rec.h, rec.r, static_cast<std::uint8_t>(n)};
    w.field(chrn, 4);
    w.crc();
    for (std::size_t k = 0; k < w.bytes.size(); ++k) {
        t->bytes[static_cast<std::size_t>(rec.id_pos) + k] = w.bytes[k];
        t->marks[static_cast<std::size_t>(rec.id_pos) + k] = w.marks[k];
    }
}

// The anomalies of a track as "kind:R,R" words.
std::string kinds(const TrackAnalysis& a) {
    std::string out;
    for (const Anomaly& x : a.anomalies) {
        out += out.empty() ? "" : " ";
        out += anomaly_name(x.kind);
        for (std::size_t k = 0; k < x.fields.size(); ++k)
            out += (k ? "," : ":") + std::to_string(a.revolutions[0].fields[static_cast<std::size_t>(x.fields[k])].r);
    }
    return out;
}

TEST(TrackAnalysis, EachAnomalyOnTheTrackThatShowsIt) {
    Track long_track = track_of(18, [](int, SectorLayout&) {});
    long_track.bytes.resize(13000, 0x4E);
    long_track.marks.resize(13000, 0);
    Track no_ids = track_of(2, [](int, SectorLayout&) {});
    for (std::size_t p = 0; p < no_ids.size(); ++p)  // only the index mark stays
        if (p >= 100) no_ids.marks[p] = 0;
    Track overlap = track_of(2, [](int, SectorLayout&) {});
    resize_id(&overlap, 0, 3);
    Track no_marks = track_of(2, [](int, SectorLayout&) {});
    std::fill(no_marks.marks.begin(), no_marks.marks.end(), 0);

    struct Case {
        const char* what;
        Track track;
        const char* expect;
    } cases[] = {
        {"standard", track_of(18, [](int, SectorLayout&) {}), ""},
        {"other cylinder and head", track_of(3, [](int r, SectorLayout& s) { s.c = r == 2 ? 9 : 3; s.h = r == 3 ? 0 : 1; }),
         "other_cylinder:2 other_head:3"},
        {"odd size and too long",
         track_of(3, [](int r, SectorLayout& s) { s.n = r == 3 ? 7 : 2; s.data.resize(static_cast<std::size_t>(sector_bytes(s.n))); }),
         "odd_size:3 sector_too_long:3 bad_data_crc:3 data_overlaps_id:3"},
        {"crc, deleted, no data", track_of(4, [](int r, SectorLayout& s) {
             s.id_crc_ok = r != 1; s.data_crc_ok = r != 2; s.deleted = r == 3; s.has_data = r != 4; }),
         "bad_id_crc:1 bad_data_crc:2 deleted_data:3 id_without_data:4"},
        {"duplicate, first of the same C H R N only", track_of(4, [](int r, SectorLayout& s) { s.r = r == 4 ? 2 : r; }),
         "duplicate_id:2,2"},
        {"data running into the next ID", overlap, "odd_size:1 bad_data_crc:1 data_overlaps_id:1"},
        {"long track", long_track, "long_track"},
        {"unformatted", Track{}, "unformatted"},
        {"marks but no IDs", no_ids, "unformatted"},
        {"no marks", no_marks, "unformatted"},
    };
    for (const Case& k : cases) {
        TrackAnalysis a = analyse_track(k.track, 3, 1);
        EXPECT_EQ(kinds(a), k.expect) << k.what;
    }
    // The details name what differs.
    TrackAnalysis a = analyse_track(cases[1].track, 3, 1);
    EXPECT_EQ(a.anomalies[0].detail, "names cylinder 9");
    TrackAnalysis l = analyse_track(long_track, 3, 1);
    EXPECT_EQ(l.anomalies[0].from, 12500);
    EXPECT_EQ(l.anomalies[0].to, 12999);
}

TEST(TrackAnalysis, PositionsLengthsAndDataPresent) {
    // Sector 2's ID says 1024 bytes where 512 were written: what lies before sector 3's ID.
    Track t = track_of(3, [](int, SectorLayout&) {});
    resize_id(&t, 1, 3);
    std::vector<TrackRecord> recs = scan_track(t);
    TrackAnalysis a = analyse_track(t, 3, 1);
    ASSERT_EQ(a.revolutions.size(), 1u);
    const RevolutionInfo& rev = a.revolutions[0];
    EXPECT_EQ(rev.length_bytes, 12500);
    EXPECT_DOUBLE_EQ(rev.length_us, 200000);  // 16 us a byte at 500 kbit/s MFM
    EXPECT_EQ(a.index_pos, 92);
    ASSERT_EQ(rev.fields.size(), 3u);
    EXPECT_EQ(rev.fields[0].data_length, 512);
    EXPECT_DOUBLE_EQ(rev.fields[0].id_us, rev.fields[0].id_pos * 16.0);
    EXPECT_EQ(rev.fields[1].data_length, recs[2].id_pos - recs[1].data_pos);
    EXPECT_LT(rev.fields[1].data_length, 1024);
    // The last sector runs to the first ID round the index: it fits.
    EXPECT_EQ(rev.fields[2].data_length, 512);

    // FM at 250 kbit/s: 64 us a byte.
    Track fm = track_of(5, [](int, SectorLayout& s) { s.n = 1; s.data.resize(256); }, 250, Encoding::FM);
    TrackAnalysis f = analyse_track(fm, 3, 1);
    EXPECT_DOUBLE_EQ(f.length_us, fm.size() * 64.0);
    EXPECT_EQ(kinds(f), "");
}

TEST(TrackAnalysis, WeakAreaOnlyWhereRevolutionsDiffer) {
    Track one = track_of(3, [](int, SectorLayout&) {});
    Track two = one;
    const int data2 = scan_track(one)[1].data_pos;
    two.bytes[static_cast<std::size_t>(data2 + 100)] ^= 0x10;
    two.bytes[static_cast<std::size_t>(data2 + 140)] ^= 0x01;
    TrackAnalysis same = analyse_track({&one, &one}, 3, 1);
    EXPECT_EQ(kinds(same), "");
    EXPECT_EQ(same.revolutions.size(), 2u);
    TrackAnalysis weak = analyse_track({&one, &two}, 3, 1);
    EXPECT_EQ(kinds(weak), "weak_area:2");
    EXPECT_EQ(weak.anomalies[0].from, data2 + 100);
    EXPECT_EQ(weak.anomalies[0].to, data2 + 140);
}

TEST(TrackAnalysis, TextReportEndsEachTrackWithItsAnomalies) {
    Disk d = tricky_disk();
    const std::string text = describe_disk(d);
    const std::size_t track = text.find("cylinder 1 head 0:"), next = text.find("cylinder 1 head 1:");
    ASSERT_NE(track, std::string::npos);
    const std::string part = text.substr(track, next - track);
    for (const char* line : {"    ! duplicate ID (sector 3): 1 0 3 2 at byte ", "    ! bad data CRC: 1 0 4 2 at byte ",
                             ", 1 0 7 2 at byte ", "    ! bad ID CRC: 1 0 5 2", "    ! deleted data: 1 0 2 2",
                             "    ! ID without data: 1 0 6 2"})
        EXPECT_NE(part.find(line), std::string::npos) << line << "\n" << part;
    // The other tracks say nothing more than before.
    EXPECT_EQ(text.find("!"), text.find("!", track));
    EXPECT_EQ(text.find("!", next), std::string::npos);
    DiskAnalysis a = analyse_disk(d);
    EXPECT_EQ(a.tracks.size(), 160u);
    EXPECT_EQ(a.tracks_with_anomalies(), 1);
}

}  // namespace
}  // namespace pc
