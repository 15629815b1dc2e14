// Our side of the flux reader's protocol against the simulated reader: tracks read as the
// capture holds them, a track written and read back, and each fault of a real device.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gw_sim_run.h"
#include "platform/flux/flux_fixture.h"
#include "platform/flux/pll.h"
#include "platform/gwlive/gw_device.h"
#include "platform/gwlive/gw_track_flux.h"
#include "platform/formats/convert.h"
#include "platform/formats/image_file.h"
#include "platform/media/track_codec.h"

namespace pc::gwtest {
namespace {

std::string dir() { return scratch::process_dir("gwlive"); }

// A 720K disk of patterned sectors as an SCP capture (made once).
const std::string& scp_720() {
    static const std::string path = [] {
        const std::string img = dir() + "/disk720.img", scp = dir() + "/disk720.scp";
        const auto data = fluxtest::image_pattern(737280, 5);
        fluxtest::write_file(img, std::string(data.begin(), data.end()));
        std::string err;
        std::string said;
        EXPECT_EQ(convert_main(img, scp, ConvertOptions{}, &said, &err), 0) << err;
        return scp;
    }();
    return path;
}

struct Sector {
    int r;
    bool ok;
    std::vector<std::uint8_t> data;
    bool operator==(const Sector&) const = default;
};
std::vector<Sector> sectors(const Track& t) {
    std::vector<Sector> out;
    for (const TrackRecord& r : scan_track(t)) out.push_back({r.r, r.data_crc_ok, r.data});
    return out;
}

class GwDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        if (!python_runs()) GTEST_SKIP() << "no /usr/bin/python3";
    }
    bool serve(const std::vector<std::string>& extra = {}) {
        const std::string d = scratch::case_dir("gwlive");
        ::chmod(d.c_str(), 0755);  // the link is looked at by another user too
        link = d + "/ttyACM0";
        return sim.start(scp_720(), link, extra);
    }
    SimRun sim;
    std::string link;
};

TEST_F(GwDeviceTest, ReadsTracksAsCaptured) {
    ASSERT_TRUE(serve());
    GwDevice dev;
    std::string why;
    ASSERT_TRUE(dev.open(link, &why)) << why;
    EXPECT_EQ(dev.sample_hz(), 72e6);
    ASSERT_EQ(dev.select(GwBus::IBM_PC, 0), GwResult::OK) << dev.last_error();
    ImageFormat f;
    std::unique_ptr<Disk> disk = load_image(scp_720(), &f, &why);
    ASSERT_TRUE(disk) << why;
    for (auto [c, h] : {std::pair{0, 0}, {0, 1}, {40, 0}, {79, 1}}) {
        ASSERT_EQ(dev.seek(c, h), GwResult::OK) << dev.last_error();
        GwRead r;
        ASSERT_EQ(dev.read(3, &r), GwResult::OK) << dev.last_error();
        ASSERT_EQ(r.revs.size(), 3u);
        // 300 rpm: 200 ms of 72 MHz clocks.
        EXPECT_NEAR(static_cast<double>(r.revs[0].index_ticks), 14.4e6, 14.4e4);
        const std::vector<Sector> want = sectors(disk->track(c, h));
        ASSERT_EQ(want.size(), 9u);
        for (const FluxRevolution& rev : r.revs)
            EXPECT_EQ(sectors(decode_revolution(rev, dev.sample_hz(), Encoding::MFM)), want) << c << "." << h;
    }
    // The host held the reset's 10000 baud long enough for the simulator to see it.
    EXPECT_GE(sim.stat("resets"), 1);
    EXPECT_GE(sim.stat("hold_us"), 40000);
    dev.finish();
}

TEST_F(GwDeviceTest, WritesFromTheIndexAndReadsBack) {
    ASSERT_TRUE(serve());
    GwDevice dev;
    std::string why;
    ASSERT_TRUE(dev.open(link, &why)) << why;
    ASSERT_EQ(dev.select(GwBus::IBM_PC, 0), GwResult::OK);
    // Track 10.0's bytes written over track 3.1: the sectors read back are 10.0's.
    ImageFormat f;
    std::unique_ptr<Disk> disk = load_image(scp_720(), &f, &why);
    ASSERT_TRUE(disk) << why;
    const Track& t = disk->track(10, 0);
    const std::vector<std::uint32_t> iv = gw_track_intervals(t, dev.sample_hz());
    ASSERT_EQ(dev.seek(3, 1), GwResult::OK);
    ASSERT_EQ(dev.write(iv), GwResult::OK) << dev.last_error();
    GwRead after;
    ASSERT_EQ(dev.read(2, &after), GwResult::OK);
    for (const FluxRevolution& rev : after.revs)
        EXPECT_EQ(sectors(decode_revolution(rev, dev.sample_hz(), Encoding::MFM)), sectors(t));
    sim.say("protect");
    EXPECT_EQ(dev.write(iv), GwResult::PROTECTED);
}

TEST_F(GwDeviceTest, DeviceFaults) {
    // A port that is not there.
    {
        GwDevice dev;
        std::string why;
        GwOpen kind;
        EXPECT_FALSE(dev.open(scratch::case_dir("gwlive") + "/ttyACM9", &why, &kind));
        EXPECT_EQ(kind, GwOpen::NOT_FOUND);
        EXPECT_NE(why.find("no such device"), std::string::npos) << why;
    }
    ASSERT_TRUE(serve());
    GwDevice dev;
    std::string why;
    ASSERT_TRUE(dev.open(link, &why)) << why;
    ASSERT_EQ(dev.select(GwBus::IBM_PC, 0), GwResult::OK);
    ASSERT_EQ(dev.seek(1, 0), GwResult::OK);
    GwRead r;
    // No disk: no index pulse.
    sim.say("nodisk");
    EXPECT_EQ(dev.read(1, &r), GwResult::NO_INDEX);
    sim.say("disk");
    EXPECT_EQ(dev.read(1, &r), GwResult::OK);
    // The device could not keep up: said as such (reading again is the drive's choice).
    sim.say("overflow 1");
    EXPECT_EQ(dev.read(1, &r), GwResult::OVERFLOW);
    EXPECT_EQ(dev.read(1, &r), GwResult::OK);
    // Garbage once, or a stall once: the reset and one more try get the track.
    const long resets = sim.stat("resets");
    sim.say("garbage 1");
    EXPECT_EQ(dev.read(1, &r), GwResult::OK) << dev.last_error();
    sim.say("stall 1");
    EXPECT_EQ(dev.read(1, &r), GwResult::OK) << dev.last_error();
    EXPECT_EQ(r.revs.size(), 1u);
    EXPECT_EQ(sim.stat("resets"), resets + 2);
    // Silent through the retry too: the device is lost, and stays so.
    sim.say("mute");
    EXPECT_EQ(dev.read(1, &r), GwResult::LOST);
    EXPECT_NE(dev.last_error().find("stopped answering"), std::string::npos) << dev.last_error();
    EXPECT_TRUE(dev.lost());
    sim.say("unmute");
    EXPECT_EQ(dev.seek(2, 0), GwResult::LOST);
}

TEST_F(GwDeviceTest, UnpluggedMidRead) {
    ASSERT_TRUE(serve());
    GwDevice dev;
    std::string why;
    ASSERT_TRUE(dev.open(link, &why)) << why;
    ASSERT_EQ(dev.select(GwBus::IBM_PC, 0), GwResult::OK);
    sim.say("unplug");
    sim.stat("reads");  // the simulator has done it once it answers
    GwRead r;
    EXPECT_EQ(dev.read(1, &r), GwResult::LOST);
    EXPECT_TRUE(dev.lost());
}

TEST_F(GwDeviceTest, OldFirmwareRefused) {
    ASSERT_TRUE(serve({"--firmware", "0.30"}));
    GwDevice dev;
    std::string why;
    EXPECT_FALSE(dev.open(link, &why));
    EXPECT_NE(why.find("firmware 0.30 is older than 0.31"), std::string::npos) << why;
}

TEST_F(GwDeviceTest, NoPermissionNamesTheGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start as root to drop to another user";
    ASSERT_TRUE(serve({"--mode", "660"}));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        GwDevice dev;
        std::string why;
        GwOpen kind = GwOpen::OK;
        dev.open(link, &why, &kind);
        why = std::to_string(static_cast<int>(kind)) + " " + why;
        if (::write(fds[1], why.data(), why.size()) < 0) ::_exit(4);
        ::_exit(0);
    }
    ::close(fds[1]);
    char buf[512] = {};
    const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_GT(n, 0);
    const std::string said(buf);
    EXPECT_EQ(said.substr(0, 2), std::to_string(static_cast<int>(GwOpen::PERMISSION)) + " ") << said;
    struct stat dev_st {};
    ASSERT_EQ(::stat(link.c_str(), &dev_st), 0);
    const struct group* g = ::getgrgid(dev_st.st_gid);
    ASSERT_TRUE(g);
    EXPECT_NE(said.find("join the group " + std::string(g->gr_name) + " "), std::string::npos) << said;
}

}  // namespace
}  // namespace pc::gwtest
