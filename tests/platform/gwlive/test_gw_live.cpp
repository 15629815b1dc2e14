// The whole program with a disk in the simulated flux reader as drive A:: the same screens as
// the capture the reader serves, a weak sector seen changing between passes, writes only with
// --gw-write (and then read by the reader's own tools), and each fault of a real device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "gw_sim_run.h"
#include "platform/gwlive/gw_discover.h"
#include "platform/gwlive/gw_live.h"

namespace pc::gwtest {
namespace {

std::string dir() { return scratch::process_dir("gwlive-e2e"); }

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool gw_runs() {
    static const bool ok = std::system((GW + " convert --help >/dev/null 2>&1").c_str()) == 0;
    return ok;
}

// A 1.44 MB mkfs.fat image with a file on it, and the reader tools' own capture of it.
const std::string& fat_scp() {
    static const std::string path = [] {
        const std::string img = dir() + "/fat.img", scp = dir() + "/fat.scp";
        const std::string cmd = "mkfs.fat -C -F 12 -n LIVE " + img + " 1440 >/dev/null 2>&1 && " + GW +
                                " convert --format=ibm.1440 " + img + " " + scp + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0 ? scp : std::string();
    }();
    return path;
}

struct ToolRun {
    int status = -1;
    std::string screen, log, err;
};

ToolRun disklens(const std::string& drive, const std::string& keys, const std::string& extra = {}) {
    static int n = 0;
    const std::string base = dir() + "/run" + std::to_string(++n);
    const std::string cmd = std::string(DISKLENS_BINARY) + " --drive-a " + drive + " " + extra + " --keys '" + keys +
                            "' --screen-out " + base + ".txt --screen-log " + base + ".log 2>" + base + ".err";
    ToolRun r;
    const int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.screen = slurp(base + ".txt");
    r.log = slurp(base + ".log");
    r.err = slurp(base + ".err");
    return r;
}

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

class GwLiveTest : public testing::Test {
protected:
    void SetUp() override {
        if (!python_runs()) GTEST_SKIP() << "no /usr/bin/python3";
        if (!gw_runs() || fat_scp().empty()) GTEST_SKIP() << "the reader's host tools or mkfs.fat cannot run";
    }
    std::string serve(const std::vector<std::string>& extra = {}, const std::string& image = {}) {
        const std::string d = scratch::case_dir("gwlive-e2e");
        ::chmod(d.c_str(), 0755);
        EXPECT_TRUE(sim.start(image.empty() ? fat_scp() : image, d + "/ttyACM0", extra));
        return "gw:" + sim.link();
    }
    SimRun sim;
};

// The simulator as the reader's own host tools see it: their read gives the capture's
// sectors, their write changes what it serves, and their information command finds it among
// the system's serial ports (under /dev, so only where the test may make a link there).
TEST_F(GwLiveTest, SimulatorCheckedByTheReadersOwnTools) {
    const std::string d = scratch::case_dir("gwlive-e2e");
    std::string link = d + "/ttyACM0";
    for (int n = 90; n < 100 && ::access("/dev", W_OK) == 0; ++n) {
        const std::string p = "/dev/ttyACM" + std::to_string(n);
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            link = p;
            break;
        }
    }
    ASSERT_TRUE(sim.start(fat_scp(), link));
    const std::string img = dir() + "/fat.img", cyl3 = std::to_string(3 * 2 * 18 * 512);
    auto run = [](const std::string& cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()); };
    ASSERT_EQ(run(GW + " read --device " + link + " --tracks c=0-2 " + d + "/out.scp && " + GW +
                  " convert --format=ibm.1440 --tracks c=0-2 " + d + "/out.scp " + d + "/out.img"), 0);
    EXPECT_EQ(run("cmp -n " + cyl3 + " " + d + "/out.img " + img), 0);
    // Their write of other data onto cylinders 0-2, then their read of it.
    {
        std::ofstream out(d + "/new.img", std::ios::binary);
        for (int i = 0; i < 1474560; ++i) out.put(static_cast<char>((i * 7 + i / 512) & 0xFF));
    }
    ASSERT_EQ(run(GW + " write --device " + link + " --tracks c=0-2 --format ibm.1440 " + d + "/new.img"), 0);
    ASSERT_EQ(run(GW + " read --device " + link + " --tracks c=0-2 " + d + "/back.scp && " + GW +
                  " convert --format=ibm.1440 --tracks c=0-2 " + d + "/back.scp " + d + "/back.img"), 0);
    EXPECT_EQ(run("cmp -n " + cyl3 + " " + d + "/back.img " + d + "/new.img"), 0);
    EXPECT_GE(sim.stat("writes"), 6);
    if (link.rfind("/dev/", 0) == 0) {
        // It answers, then fails on its update check over the network (none here).
        const std::string out = d + "/info.txt";
        run(GW + " info --device " + link + " >" + out + " 2>&1; true");
        EXPECT_NE(slurp(out).find("Firmware: 1.6"), std::string::npos) << slurp(out);
    }
}

// Keys 5 and 6 on cylinders 0, 40 and 79 (both sides): the reader's disk reads as its capture does.
TEST_F(GwLiveTest, SameScreensAsTheCapture) {
    const std::string live = serve();
    const char* const scripts[] = {
        "5",
        "340<Enter>5",
        "379<Enter>45",
        "6<Enter><Enter><Enter><Enter><Enter>",
        "340<Enter>67<Enter><Enter><Enter><Enter><Enter>",
        "379<Enter>4618<Enter><Enter><Enter><Enter><Enter>",
    };
    for (const char* keys : scripts) {
        // The live drive is write-protected without --gw-write: ST3 says so, as it does for
        // the capture loaded read-only.
        const ToolRun a = disklens(live, keys), b = disklens(fat_scp(), keys, "--read-only-a");
        EXPECT_EQ(a.status, 0) << keys << "\n" << a.err;
        EXPECT_TRUE(a.screen == b.screen) << keys << "\n" << a.screen << b.screen;
        EXPECT_NE(a.err.find("write-protected for this session"), std::string::npos) << a.err;
        EXPECT_NE(a.err.find("--save-a FILE.scp keeps every revolution read"), std::string::npos) << a.err;
    }
    EXPECT_EQ(sim.stat("writes"), 0);
}

// The simulator serves a KryoFlux stream set as well: the reader's tools' own streams of the
// disk's first cylinders read here as the SCP does.
TEST_F(GwLiveTest, ServesAKryoFluxSet) {
    const std::string kf = scratch::case_dir("gwlive-e2e") + "/kf";
    ASSERT_EQ(std::system(("mkdir -p " + kf + " && " + GW + " convert --format=ibm.1440 --tracks c=0-1 " + dir() +
                           "/fat.img " + kf + "/track00.0.raw >/dev/null 2>&1").c_str()),
              0);
    const std::string live = serve({}, kf);
    for (const char* keys : {"5", "6<Enter><Enter><Enter><Enter><Enter>"})
        EXPECT_TRUE(disklens(live, keys).screen == disklens(fat_scp(), keys, "--read-only-a").screen) << keys;
}

// A sector whose flux is damaged on every second read of its track: key 6 after the head left
// and came back shows it bad, then good again, as a real drive would.
TEST_F(GwLiveTest, WeakSectorChangesBetweenPasses) {
    const std::string live = serve();
    sim.say("weak 0 0 3");
    sim.stat("reads");
    const std::string read3 = "63<Enter><Enter><Enter><Enter><Enter><Esc>";
    const std::string away_and_back = "32<Enter>30<Enter>";
    const ToolRun r = disklens(live, read3 + away_and_back + read3 + away_and_back + read3);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.log, "READ RESULTS: OK"), 2) << r.log;
    EXPECT_EQ(count(r.log, "READ RESULTS: ERROR"), 1) << r.log;
}

// Without --gw-write nothing reaches the disk; with it a format and a sector write do, and
// the reader's own tools read the new data back: what our own run makes of the capture.
TEST_F(GwLiveTest, WritesOnlyWithGwWrite) {
    const std::string live = serve();
    // Track 5.0 formatted; the boot sector read into the buffer and written as 6.0's sector 1.
    const std::string keys = "35<Enter>9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>"
                             "30<Enter>6<Enter><Enter><Enter><Enter><Enter><Esc>"
                             "36<Enter>7<Enter><Enter><Enter><Enter><Enter><Enter>";
    ToolRun r = disklens(live, keys);
    EXPECT_NE(r.log.find("FORMAT RESULTS: ERROR"), std::string::npos);
    EXPECT_EQ(sim.stat("writes"), 0);
    r = disklens(live, keys, "--gw-write");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.log.find("FORMAT RESULTS: OK"), std::string::npos);
    EXPECT_EQ(r.err.find("differs from what was written"), std::string::npos) << r.err;
    EXPECT_EQ(sim.stat("writes"), 2);
    // The same keys on a copy of the capture, saved as an image.
    const std::string copy = scratch::case_dir("gwlive-e2e") + "/copy.scp", mine = dir() + "/mine.img";
    ASSERT_EQ(std::system(("cp " + fat_scp() + " " + copy).c_str()), 0);
    disklens(copy, keys, "--save-a " + mine);
    const std::string theirs = dir() + "/theirs.scp", back = dir() + "/theirs.img";
    ASSERT_EQ(std::system((GW + " read --device " + sim.link() + " --tracks c=0-6 --format ibm.1440 " + theirs +
                           " >/dev/null 2>&1 && " + GW + " convert --format=ibm.1440 --tracks c=0-6 " + theirs + " " +
                           back + " >/dev/null 2>&1").c_str()),
              0);
    const std::string a = slurp(mine), b = slurp(back);
    const std::size_t cyl = 2 * 18 * 512;
    ASSERT_GE(a.size(), 7 * cyl);
    ASSERT_GE(b.size(), 7 * cyl);
    EXPECT_TRUE(a.substr(5 * cyl, 2 * cyl) == b.substr(5 * cyl, 2 * cyl));
    EXPECT_FALSE(a.substr(5 * cyl, 2 * cyl) == slurp(dir() + "/fat.img").substr(5 * cyl, 2 * cyl));
}

// The faults of a real device, each with what the user sees and what is kept.
TEST_F(GwLiveTest, NoDeviceOrOldFirmwareRefused) {
    const ToolRun none = disklens("gw:" + scratch::case_dir("gwlive-e2e") + "/ttyACM7", "5");
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.err.find("no such device"), std::string::npos) << none.err;
    const std::string old = serve({"--firmware", "0.30"});
    const ToolRun r = disklens(old, "5");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("older than 0.31"), std::string::npos) << r.err;
}

TEST_F(GwLiveTest, NoIndexLeavesTheDriveEmpty) {
    const ToolRun r = disklens(serve({"--no-disk", "--no-index-s", "0.05"}), "5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no index pulse"), std::string::npos) << r.err;
    EXPECT_NE(r.screen.find("N.D."), std::string::npos) << r.screen;
}

TEST_F(GwLiveTest, UnpluggedMidSessionKeepsTheCapture) {
    // Three tracks read at the start, the fourth read finds the reader gone.
    const std::string live = serve({"--unplug-after", "3"});
    const std::string keep = dir() + "/kept.scp";
    const ToolRun r = disklens(live, "310<Enter>5", "--save-a " + keep);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.screen.find("N.D."), std::string::npos) << r.screen;
    EXPECT_NE(r.err.find("the drive was left without a medium"), std::string::npos) << r.err;
    // The capture so far: the three tracks, as the reader's tools read them.
    const ToolRun back = disklens(keep, "5");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(back.screen == disklens(fat_scp(), "5").screen);
}

TEST_F(GwLiveTest, OverflowTwiceShowsTheTrackUnreadableForThatPass) {
    const std::string live = serve();
    sim.say("overflow 2");
    sim.stat("reads");
    // The start reads meet both overflows on track 0.0: no ID there this pass.
    const ToolRun r = disklens(live, "5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.screen.find("0x40  0x01  0x00"), std::string::npos) << r.screen;
    // Away and back: read again, and readable.
    const ToolRun again = disklens(live, "32<Enter>30<Enter>5");
    EXPECT_TRUE(again.screen == disklens(fat_scp(), "32<Enter>30<Enter>5", "--read-only-a").screen);
}

TEST(GwLiveOptions, RefusedValues) {
    struct Case {
        const char* args;
        const char* said;
    } const cases[] = {
        {"--drive-a gw:", "no port after gw:"},
        {"--drive-a gw --gw-bus apple", "--gw-bus"},
        {"--drive-a gw --gw-unit-a 2", "--gw-unit-a"},
        {"--drive-a gw --gw-bus shugart --gw-unit-a 3", "--gw-unit-a"},
        {"--drive-a gw --gw-revs 0", "--gw-revs"},
        {"--drive-a gw:/dev/x --drive-b gw:/dev/x --gw-unit-b 0", "A: is that unit of the same reader"},
    };
    for (const Case& c : cases) {
        const std::string err = dir() + "/opt.err";
        const int st = std::system((std::string(DISKLENS_BINARY) + " " + c.args + " --keys '' 2>" + err).c_str());
        EXPECT_NE(st, 0) << c.args;
        EXPECT_NE(slurp(err).find(c.said), std::string::npos) << c.args << ": " << slurp(err);
    }
}

TEST(GwDiscover, ByIdAndUsbIdentityTwoFoundRefused) {
    namespace fs = std::filesystem;
    const std::string root = scratch::case_dir("gwlive-e2e");
    const std::string dev = root + "/dev", sys = root + "/sys";
    fs::create_directories(dev + "/serial/by-id");
    std::ofstream(dev + "/ttyACM0").put('x');
    std::ofstream(dev + "/ttyACM3").put('x');
    fs::create_symlink("../../ttyACM0", dev + "/serial/by-id/usb-Greaseweazle_GW1234-if00");
    // ttyACM3: only its USB identity says what it is; ttyACM5 is some other device.
    for (auto [name, vid, pid] : {std::tuple{"ttyACM3", "1209", "4d69"}, {"ttyACM5", "0483", "5740"}}) {
        const std::string usb = sys + "/devices/usb1/1-" + name;
        fs::create_directories(usb + "/1-1:1.0");
        std::ofstream(usb + "/idVendor") << vid << "\n";
        std::ofstream(usb + "/idProduct") << pid << "\n";
        fs::create_directories(sys + "/class/tty/" + name);
        fs::create_symlink(usb + "/1-1:1.0", sys + "/class/tty/" + std::string(name) + "/device");
    }
    EXPECT_EQ(gw_find_devices(dev, sys), (std::vector<std::string>{dev + "/ttyACM0", dev + "/ttyACM3"}));
    GwLiveSetup s;
    s.dev_root = dev;
    s.sys_root = sys;
    std::unique_ptr<Disk> disk;
    std::string why;
    EXPECT_FALSE(GwLive::open(s, &disk, &why));
    EXPECT_EQ(why, "2 flux readers found: " + dev + "/ttyACM0, " + dev + "/ttyACM3; give gw:PORT to choose one");
    fs::remove(dev + "/serial/by-id/usb-Greaseweazle_GW1234-if00");
    fs::remove_all(sys + "/class/tty/ttyACM3");
    EXPECT_FALSE(GwLive::open(s, &disk, &why));
    EXPECT_NE(why.find("no flux reader found"), std::string::npos) << why;
}

}  // namespace
}  // namespace pc::gwtest
