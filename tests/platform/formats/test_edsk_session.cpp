// A whole headless run on an EDSK holding a stored data error and a weak sector of three
// copies: reading the weak sector again and again (key 6, then the buffer viewed with
// key 8) shows the stored status every time and each copy's data in turn.
#include <regex>
#include <set>

#include "peers.h"
#include "platform/formats/edsk.h"
#include "platform/formats/sector_tracks.h"

namespace pc::test {
namespace {

// A 1.44M disk whose cylinder 1 head 0 has sector 3 stored with a data error and sector 5
// weak: three copies, starting "AA", "BB" and "CC", each with a data error.
std::string weak_disk_file() {
    const StandardGeometry* g = geometry_by_name("1.44M");
    std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(g->image_bytes), 21);
    Disk d = standard_disk(*g, image.data());
    std::vector<Track> revs;
    for (int copy = 0; copy < 3; ++copy) {
        TrackLayout l;
        l.rate_kbps = 500;
        l.gaps = standard_gaps(Encoding::MFM, 500, g->gap3_format);
        for (int r = 1; r <= 18; ++r) {
            SectorLayout s;
            s.c = 1;
            s.r = static_cast<std::uint8_t>(r);
            const std::size_t at = static_cast<std::size_t>((2 * 18 + r - 1) * 512);
            s.data.assign(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + 512));
            s.data_crc_ok = r != 3 && r != 5;
            if (r == 5) s.data[0] = s.data[1] = static_cast<std::uint8_t>('A' + copy);
            l.sectors.push_back(std::move(s));
        }
        revs.push_back(build_track(l));
    }
    d.track(1, 0) = revs[0];
    attach_sector_revolutions(&d, {{1, 0, revs}});
    std::string file, err;
    EXPECT_TRUE(edsk_write(d, &file, &err)) << err;
    return file;
}

TEST(EdskSession, KeySixRepeatedShowsTheStatusAndEachCopy) {
    const std::string dir = scratch_dir(), path = dir + "/weak.edsk", log = dir + "/log.txt";
    write_all(path, weak_disk_file());
    const std::string read5 = "6<Bksp>5<Enter><Enter><Enter><Bksp>1<Enter><Enter>";
    const std::string read3 = "6<Bksp>3<Enter><Enter><Enter><Bksp>1<Enter><Enter>";
    // Seek to cylinder 1; read sector 5 and view it, six times (the first view shows the
    // editor's help, which Esc closes); then sector 3.
    std::string keys = "3<Bksp>1<Enter>" + read5 + "<Esc>8<Esc><Esc>";
    for (int i = 0; i < 5; ++i) keys += read5 + "<Esc>8<Esc>";
    keys += read3 + "<Esc>";
    unlink(log.c_str());
    const std::string cmd = std::string(DISKLENS_BINARY) + " --country 1 --drive-a " + path + " --keys '" + keys +
                            "' --screen-log " + log + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string screens = read_all(log);
    std::vector<std::string> firsts, statuses;
    const std::regex view("0000:  ([0-9A-F]{2}) ([0-9A-F]{2})");
    for (auto it = std::sregex_iterator(screens.begin(), screens.end(), view); it != std::sregex_iterator(); ++it)
        if (firsts.empty() || firsts.back() != (*it)[1].str()) firsts.push_back((*it)[1].str());
    std::size_t at = 0;
    while ((at = screens.find("READ RESULTS", at)) != std::string::npos) {
        const std::size_t st1 = screens.find("[ST1 ", at), st2 = screens.find("[ST2 ", at);
        statuses.push_back(screens.substr(st1 + 5, 4) + "/" + screens.substr(st2 + 5, 4));
        at = std::max(st1, st2);
    }
    ASSERT_EQ(statuses.size(), 7u) << screens.substr(0, 4000);
    for (const std::string& s : statuses) EXPECT_EQ(s, "0x20/0x20") << "the stored data error, on every read";
    ASSERT_EQ(firsts.size(), 6u);
    const std::set<std::string> copies(firsts.begin(), firsts.end());
    EXPECT_EQ(copies, (std::set<std::string>{"41", "42", "43"})) << "each copy comes round";
    for (std::size_t i = 3; i < firsts.size(); ++i) EXPECT_EQ(firsts[i], firsts[i - 3]) << "in turn";
}

}  // namespace
}  // namespace pc::test
