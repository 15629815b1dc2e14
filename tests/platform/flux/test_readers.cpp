// The two capture readers on sound and broken files: what they keep (pitch, clocks, index
// positions counted over no-op cells), and that a broken file gives one line and status 2,
// or a track that reads as unformatted when the rest is sound.
#include <sys/stat.h>

#include "flux_fixture.h"
#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/session/format_calls.h"
#include "platform/session/lossless_fallback.h"

namespace pc::fluxtest {
namespace {

// These tests build small captures in memory, damage chosen bytes and look at the exit status and
// the text that image-info gives for them. For SCP, one sound file is the base of every damaged
// variant, and the damage is confined to the header or to cylinder 1, so that cylinder 0 can show
// that the rest still reads. The KryoFlux test puts sound and cut streams in one folder, then
// tries lone streams that must be refused. Track data is seeded from cylinder and head, so a track
// that lands in the wrong place has the wrong contents.
Track std_track(const char* geometry, int c, int h) {
    const StandardGeometry* g = geometry_by_name(geometry);
    std::vector<std::uint8_t> data = image_pattern(static_cast<std::size_t>(g->sectors) * 512,
                                                   static_cast<std::uint32_t>(c * 2 + h + 1));
    return standard_track(*g, c, h, data.data());
}

// A small SCP of our own: cylinders 0 to 2 of a 720K disk, head 0, two revolutions.
std::string small_scp() {
    // Without options a capture has no speed error or jitter, so what the reports say of these
    // tracks comes from the damage done later.
    std::vector<FluxRevolution> a = {capture(std_track("720K", 0, 0), {}), capture(std_track("720K", 0, 0), {.seed = 2})};
    std::vector<FluxRevolution> b = {capture(std_track("720K", 1, 0), {}), capture(std_track("720K", 1, 0), {.seed = 2})};
    std::vector<FluxRevolution> c = {capture(std_track("720K", 2, 0), {})};
    // The keys are cylinder * 2 + head, so cylinders 0, 1 and 2 of head 0 are 0, 2 and 4.
    std::unique_ptr<Disk> d = flux_disk({{0, a}, {2, b}, {4, c}});
    std::string out, err;
    EXPECT_TRUE(scp_save(*d, &out, &err)) << err;
    return out;
}

// Low byte first: 0x7FFFFFFF is stored as FF FF FF 7F. It overwrites in place and never lengthens
// the string, so all four bytes must already exist.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
// The cast to an unsigned byte matters where char is signed: a byte of 90h would otherwise extend
// to FFFFFF90h and swamp the bytes already gathered.
std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// image-info of `content` saved as a file: exit status, report and error line.
int info_of(const std::string& content, const std::string& name, std::string* out, std::string* err) {
    const std::string path = scratch() + "/" + name;
    write_file(path, content);
    return image_info_main(path, out, err);
}

TEST(ScpReader, BrokenFiles) {
    const std::string good = small_scp();
    // The table of 32-bit track offsets starts at 10h and is indexed by cylinder * 2 + head, so
    // cylinder 1 head 0 is entry 2, at 18h. The value found there is where the track's own header
    // begins, and the edits below count from it.
    const std::size_t trk1 = get32(good, 0x10 + 4 * 2);  // cylinder 1 head 0
    struct Case {
        const char* what;
        std::string content;
        bool loads;               // else status 2 with one line
        const char* cylinder1;    // what the report says of cylinder 1 head 0, when it loads
    };
    // Damage to the file header or the track table's length must refuse the whole file; damage to
    // one track must leave the file loadable and show only in that track's report.
    std::vector<Case> cases;
    cases.push_back({"sound", good, true, "9 IDs"});
    cases.push_back({"cut in the header", good.substr(0, 10), false, ""});
    cases.push_back({"cut in the track table", good.substr(0, 0x100), false, ""});
    std::string s = good;
    s[5] = 0;
    cases.push_back({"no revolutions", s, false, ""});
    s = good;
    s[9] = 12;
    cases.push_back({"12-bit cells", s, false, ""});
    s = good;
    // Only the table entry changes, to 100 bytes beyond the end of the file; the track's data is
    // still there but nothing points to it.
    put32(s, 0x10 + 4 * 2, static_cast<std::uint32_t>(good.size() + 100));
    cases.push_back({"track past the end", s, true, "not captured"});
    s = good;
    // After the four bytes that open the track, each revolution has a 12-byte entry: index time,
    // flux count, data offset. So + 4 is the first count, and 12 further on is the second. Both
    // are spoiled, leaving no revolution with a believable count.
    put32(s, trk1 + 4 + 4, 0x7FFFFFFF);
    put32(s, trk1 + 4 + 12 + 4, 0x7FFFFFFF);
    cases.push_back({"flux counts past the end", s, true, "revolution"});
    s = good;
    put32(s, trk1 + 4 + 4, 0);
    cases.push_back({"zero-length revolution", s, true, "unformatted"});
    s = good;
    put32(s, trk1 + 4, 0);
    cases.push_back({"index time 0", s, true, "no index time"});
    s = good;
    // SCP counts time in steps of 25 ns, so 1000 steps make a turn of 25 µs, or 2.4 million rpm.
    // Both revolutions get it, so neither offers a usable speed.
    put32(s, trk1 + 4, 1000);
    put32(s, trk1 + 4 + 12, 1000);
    cases.push_back({"absurd rpm", s, true, "unformatted"});
    // The track header takes 4 + 2 * 12 = 28 bytes, so at most 572 bytes of flux remain, or 286
    // values of 16 bits: too little of a turn to reach a sector ID.
    s = good.substr(0, trk1 + 600);
    cases.push_back({"cut inside the last track", s, true, "no sector IDs"});
    for (const Case& k : cases) {
        std::string out, err;
        const int status = info_of(k.content, "broken.scp", &out, &err);
        if (!k.loads) {
            EXPECT_EQ(status, 2) << k.what;
            // The refusal must name the format, and must be a single line with no newline inside
            // or at its end.
            EXPECT_NE(err.find("SCP"), std::string::npos) << k.what << ": " << err;
            EXPECT_EQ(err.find('\n'), std::string::npos) << k.what;
            continue;
        }
        ASSERT_EQ(status, 0) << k.what << ": " << err;
        // Cylinder 0 is untouched in every variant, so it must read the same whatever happened to
        // cylinder 1.
        EXPECT_NE(out.find("cylinder 0 head 0: 2 revolutions, MFM at 250 kbit/s"), std::string::npos) << k.what;
        const std::size_t at = out.find("cylinder 1 head 0:");
        ASSERT_NE(at, std::string::npos) << k.what;
        // Limits the search to cylinder 1, so that a phrase about another track cannot satisfy the
        // case. If the report has no cylinder 2, find gives npos and substr simply takes the rest.
        const std::string cyl1 = out.substr(at, out.find("cylinder 2", at) - at);
        EXPECT_NE(cyl1.find(k.cylinder1), std::string::npos) << k.what << ":\n" << cyl1;
    }
}

TEST(ScpReader, FortyTrackDiskInA96TpiCaptureMapsToWideTracks) {
    std::vector<std::pair<int, std::vector<FluxRevolution>>> tracks;
    // Gives cylinders 0, 13, 26 and 39. Each is captured at twice its number, and the key doubles
    // that again for the head: cylinder 13 lies at position 26, key 52.
    for (int c = 0; c < 40; c += 13)  // a few cylinders are enough to tell the pitch
        for (int pos : {2 * c})
            tracks.push_back({pos * 2, {capture(std_track("360K", c, 0), {})}});
    tracks.push_back({2 * 2, {capture(std_track("360K", 1, 0), {})}});
    tracks.push_back({4 * 2, {capture(std_track("360K", 2, 0), {})}});
    std::unique_ptr<Disk> d = flux_disk(tracks);
    EXPECT_EQ(flux_of(*d)->step, 2);
    EXPECT_TRUE(d->wide_tracks);
    // The last captured position is 78, which is cylinder 39 at a step of 2, hence 40 cylinders.
    EXPECT_EQ(d->cylinders, 40);
    ASSERT_FALSE(scan_track(d->track(26, 0)).empty());
    // The ID tells whether positions were halved: position 26 of the capture holds cylinder 13,
    // while cylinder 26 was captured at position 52.
    EXPECT_EQ(scan_track(d->track(26, 0))[0].c, 26);
}

// --- KryoFlux streams -----------------------------------------------------------------

TEST(KryoFluxReader, SetsAndBrokenStreams) {
    const double sck = 24027428.57;
    const std::string dir = scratch() + "/kfset";
    ::mkdir(dir.c_str(), 0755);
    const Track t0 = std_track("720K", 0, 0), t2 = std_track("720K", 2, 0);
    const Capture k{.sample_hz = sck, .interval_jitter = 0.04};
    write_file(dir + "/track00.0.raw", stream_of({capture(t0, k), capture(t0, k)}, sck, true));
    // The last argument makes this stream end with an error status, which the report must pass on
    // as running out of buffer while the track itself stays usable.
    write_file(dir + "/track02.0.raw", stream_of({capture(t2, k)}, sck, false, 1));
    // An out-of-band block opens with 0Dh, a type and a two-byte size; this one stops after the
    // low byte of the size. Only cylinder 1 may suffer for it.
    write_file(dir + "/track01.0.raw", oob(4, "sck=1") + "\x0D\x02\x20");  // cut short
    std::string out, err;
    ASSERT_EQ(image_info_main(dir, &out, &err), 0) << err;
    EXPECT_NE(out.find("cylinder 0 head 0: 2 revolutions, MFM at 250 kbit/s"), std::string::npos) << out;
    EXPECT_NE(out.find("flux sampled at 24.0274 MHz"), std::string::npos) << out;
    EXPECT_NE(out.find("cylinder 1 head 0: not captured"), std::string::npos) << out;
    EXPECT_NE(out.find("track01.0.raw: an out-of-band block"), std::string::npos) << out;
    EXPECT_NE(out.find("ran out of buffer"), std::string::npos) << out;
    // Opening one file of the folder loads its siblings too: the checks below read cylinder 0 as
    // well as cylinder 2 from this disk.
    std::unique_ptr<Disk> d = load_image(dir + "/track02.0.raw", nullptr, &err);
    ASSERT_TRUE(d) << err;
    EXPECT_TRUE(sectors_of(flux_revolution(*d, 0, 0, 1)) == sectors_of(t0)) << "index positions count the no-op cells";
    EXPECT_TRUE(sectors_of(d->track(2, 0)) == sectors_of(t2));

    // A revolution is the flux between two index marks, so a stream with none or just one holds no
    // whole turn and is refused, however much flux it has. The explicit length 13 keeps the zero
    // byte that ends the 12-character text.
    struct Case {
        const char* what;
        std::string content;
    } broken[] = {
        {"no index at all", oob(4, std::string("sck=24027428", 13)) + std::string(500, '\x30') + oob(0x0D, "")},
        {"one index only", oob(2, le({0, 0, 0})) + std::string(500, '\x30') + oob(0x0D, "")},
        {"block past the end", oob(2, le({0, 0, 0})).substr(0, 10) + "\x0D\x02\xFF\x00"},
    };
    for (const Case& c : broken) {
        const std::string path = scratch() + "/lone.raw";
        write_file(path, c.content);
        // Both strings were filled by earlier calls; emptying them keeps an old message from being
        // taken for this stream's.
        out.clear();
        err.clear();
        const int status = image_info_main(path, &out, &err);
        EXPECT_EQ(status, 2) << c.what;
        EXPECT_EQ(err.find('\n'), std::string::npos) << c.what << ": " << err;
    }
    // A change that goes losslessly beside the set goes to an SCP named after it.
    EXPECT_EQ(lossless_fallback_format(*d), ImageFormat::SCP);
    // A folder gives its own name without the trailing slash. A single stream gives its name
    // without the track and head numbers, since the SCP holds the whole set: track02.0.raw becomes
    // track.scp.
    EXPECT_EQ(beside_stem(dir + "/", *d) + beside_extension(ImageFormat::SCP), dir + ".scp");
    EXPECT_EQ(beside_stem(dir + "/track02.0.raw", *d) + beside_extension(ImageFormat::SCP), dir + "/track.scp");
    // An empty folder is not a stream set.
    const std::string empty = scratch() + "/empty";
    ::mkdir(empty.c_str(), 0755);
    EXPECT_EQ(image_info_main(empty, &out, &err), 2);
}

}  // namespace
}  // namespace pc::fluxtest
