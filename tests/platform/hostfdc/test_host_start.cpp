// Fitting --fdc host: the refusals of the start, each one line and status 2; the options;
// what the chip is given (the trace of the real chip's side, with wall-clock times).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "child_run.h"
#include "model_host.h"
#include "support/scratch.h"

namespace hostfdc_test {
namespace {

int lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(HostStart, Refusals) {
    const std::string dir = scratch::case_dir("hostfdc");
    auto far = std::make_shared<FarController>();

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string line;
    };
    {
        Installed installed(far, dir);
        pc::set_host_ports_opener([](std::uint16_t, std::string* error) -> std::unique_ptr<pc::HostPorts> {
            *error = "--fdc host: cannot have the ports 3F2h-3F5h and 3F7h (Operation not permitted): run as root";
            return nullptr;
        });
        RunResult r = run_disklens({"--fdc", "host", "--keys", ""});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "disklens: --fdc host: cannot have the ports 3F2h-3F5h and 3F7h (Operation not permitted): "
                         "run as root\n");
    }
    {
        // The floppy driver loaded as a module, and built in (no initstate).
        std::filesystem::create_directories(dir + "/loaded/floppy");
        std::ofstream(dir + "/loaded/floppy/initstate") << "live\n";
        std::filesystem::create_directories(dir + "/builtin/floppy");
        for (const char* sub : {"/loaded", "/builtin"}) {
            Installed installed(far, dir + sub);
            RunResult r = run_disklens({"--fdc", "host", "--keys", ""});
            EXPECT_EQ(r.status, 2) << sub;
            EXPECT_EQ(lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("rmmod floppy"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(std::string(sub) == "/loaded" ? "is loaded" : "is built in"), std::string::npos) << r.err;
        }
    }
    {
        // Nothing at the base: its registers read FFh, and nothing is written there.
        far->answers = false;
        Installed installed(far, dir);
        RunResult r = run_disklens({"--fdc", "host:370h", "--keys", ""});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "disklens: --fdc host: no floppy controller answers at 370h (its status register reads FFh)\n");
        EXPECT_TRUE(far->dor_writes.empty());
        far->answers = true;
    }
    EXPECT_EQ(far->opened, 3);
}

// The real ports, asked for by an unprivileged user: refused with the line that says what is
// needed, before anything else happens.
TEST(HostStart, PortsOfAnUnprivilegedUser) {
    const std::string cmd = std::string("setpriv --reuid=65534 --regid=65534 --clear-groups ") + DISKLENS_BINARY +
                            " --fdc host --keys '' 2>&1; echo status $?";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    if (out.find("setpriv") != std::string::npos && out.find("disklens") == std::string::npos)
        GTEST_SKIP() << "setpriv cannot change the user here: " << out;
    EXPECT_NE(out.find("disklens: --fdc host: cannot have the ports 3F2h-3F5h and 3F7h ("), std::string::npos) << out;
    EXPECT_NE(out.find("status 2"), std::string::npos) << out;
    EXPECT_EQ(lines(out), 2) << out;
}

TEST(HostStart, Options) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // the line, or null: accepted as far as the ports
    } cases[] = {
        {{"--fdc", "host:0x3F1"},
         "--fdc host:0x3F1: not a floppy controller's base; give host, host:3F0h or host:370h (see disklens --help)"},
        {{"--fdc", "host:"}, "--fdc host:: not a number; give host, host:3F0h or host:370h (see disklens --help)"},
        {{"--host-write"}, "--host-write goes with --fdc host (see disklens --help)"},
        {{"--fdc", "host", "--drive-a", "x.img"}, "--fdc host works on the disk in the host's drive: --drive-a, "
                                                  "--read-only-a and --save-a do not go with it (see disklens --help)"},
        {{"--fdc", "host", "--read-only-b"}, "--fdc host works on the disk in the host's drive: --drive-b, "
                                             "--read-only-b and --save-b do not go with it (see disklens --help)"},
        {{"--fdc", "host", "--host-write", "--type-b", "2"}, nullptr},
        {{"--fdc", "host:370"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--keys", ""});
        std::uint16_t base_seen = 0;
        pc::set_host_ports_opener([&](std::uint16_t base, std::string* error) -> std::unique_ptr<pc::HostPorts> {
            base_seen = base;
            *error = "no ports in this test";
            return nullptr;
        });
        RunResult r = run_disklens(args);
        pc::set_host_ports_opener(nullptr);
        EXPECT_EQ(r.status, 2) << args[0];
        if (c.error) EXPECT_EQ(r.err, std::string("disklens: ") + c.error + "\n");
        else EXPECT_EQ(r.err, "disklens: no ports in this test\n");
        if (!c.error) {
            EXPECT_EQ(base_seen, args[1] == "host:370" ? 0x370 : 0x3F0);
        }
    }
}

// The trace has the real chip's side: every byte it was given or gave, its status register
// when it changes, each with the wall clock's instant; SPECIFY reaches it with ND set, and
// no DOR write with the DMA and interrupt gate.
TEST(HostStart, TheChipsSideInTheTrace) {
    const std::string dir = scratch::case_dir("hostfdc");
    auto far = std::make_shared<FarController>();
    Installed installed(far, dir);
    ChildRun r = run_in_child({"--fdc", "host", "--keys", "", "--trace", dir + "/t.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir + "/t.txt");
    std::string line, host_data;
    bool version = false, gate = false;
    int host_lines = 0;
    while (std::getline(in, line)) {
        version |= line.find("-- host controller at 3F0h: VERSION answered 90h (82077AA class)") != std::string::npos;
        const std::size_t at = line.find("-- host 3F");
        if (at == std::string::npos) continue;
        ++host_lines;
        EXPECT_NE(line.find(" (wall "), std::string::npos) << line;
        const std::string what = line.substr(at + 8, 12);  // "3F5h out 03h"
        if (what.rfind("3F5h out ", 0) == 0) host_data += what.substr(9, 2) + " ";
        if (what.rfind("3F2h out ", 0) == 0) gate |= std::strtol(what.substr(9, 2).c_str(), nullptr, 16) & 0x08;
    }
    EXPECT_TRUE(version);
    EXPECT_FALSE(gate);
    EXPECT_GT(host_lines, 10);
    // The program's SPECIFY 03 BF 02 reaches the chip as 03 BF 03, before its RECALIBRATE.
    EXPECT_NE(host_data.find("03 BF 03 07 00 "), std::string::npos) << host_data;
}

// A uPD765A answers VERSION as an invalid command (80h): it is a controller all the same, and
// the program's session on it is the model's uPD765A session.
TEST(HostStart, AUpd765aIsAControllerToo) {
    const std::string dir = scratch::case_dir("hostfdc");
    auto far = std::make_shared<FarController>(std::vector<std::string>{"--fdc", "765a"});
    Installed installed(far, dir);
    ChildRun host = run_in_child({"--fdc", "host", "--keys", "0", "--trace", dir + "/t.txt"});
    ChildRun model = run_in_child({"--fdc", "765a", "--read-only-a", "--keys", "0"});
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(host.screen, model.screen);
    std::ifstream in(dir + "/t.txt");
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("-- host controller at 3F0h: VERSION answered 80h (invalid command: uPD765A class)"),
              std::string::npos);
}

// A host that is too slow for the chip (40 us a register access, a byte every 16 us): the
// chip's overrun is what the program is shown, even when the chip went to its result phase
// between the status read that showed a byte and the read of the byte.
TEST(HostStart, OverrunsAreTheChipsAnswer) {
    const std::string dir = scratch::case_dir("hostfdc");
    auto far = std::make_shared<FarController>();
    far->access_ns = 40 * pc::NS_PER_US;
    Installed installed(far, dir);
    ChildRun r = run_in_child({"--fdc", "host", "--keys", "61<Enter><Enter><Enter><Enter><Enter>"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.screen.find("[ST0 0x40]"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("[ST1 0x10]"), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace hostfdc_test
