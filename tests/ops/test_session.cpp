// Whole runs of the program, headless: the first read with its defaults, the cut-short
// count first proposed per drive, and the image file carrying a write after the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

struct SessionRun {
    int status = -1;
    std::string screen;
};

std::string temp_dir() {
    return scratch::case_dir("ops");
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SessionRun run(const std::string& dir, const std::string& options, const std::string& keys) {
    const std::string screen = dir + "/screen.txt";
    const std::string command = std::string(DISKLENS_BINARY) + " " + options + " --keys '" +
                                keys + "' --screen-out " + screen + " > " + dir +
                                "/stdout.txt 2>&1";
    SessionRun r;
    r.status = std::system(command.c_str());
    r.screen = read_file(screen);
    return r;
}

const std::string ENTER = "<Enter>";
std::string enters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += ENTER;
    return s;
}

}  // namespace

TEST(Session, FirstReadWithTheDefaults) {
    const std::string dir = temp_dir();
    SessionRun r = run(dir, "--country 1", "6" + enters(5));
    ASSERT_EQ(r.status, 0) << read_file(dir + "/stdout.txt");
    EXPECT_NE(r.screen.find("READ RESULTS: OK"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("[Cylinder   1]"), std::string::npos);
    EXPECT_NE(r.screen.find("[Sector     1]"), std::string::npos);
    EXPECT_NE(r.screen.find("[Size       2]"), std::string::npos);
}

TEST(Session, FirstCutShortCountFollowsDriveTypeAndRate) {
    struct Case {
        const char* options;
        const char* proposed;
    } cases[] = {
        {"--country 1", "Value for DMA count: 12314"},
        {"--country 1 --type-a 2 --drive-a builtin:1200", "Value for DMA count: 10240"},
        {"--country 1 --type-a 3 --drive-a builtin:720", "Value for DMA count: 6098"},
    };
    for (const Case& c : cases) {
        const std::string dir = temp_dir();
        SessionRun r = run(dir, c.options, "7" + enters(5) + "n" + ENTER);
        ASSERT_EQ(r.status, 0) << c.options;
        EXPECT_NE(r.screen.find(c.proposed), std::string::npos) << c.options << "\n" << r.screen;
    }
}

TEST(Session, WrittenSectorIsInTheImageFileAfterTheRun) {
    const std::string dir = temp_dir();
    const std::string image = dir + "/disk.img";
    {
        std::ofstream out(image, std::ios::binary);
        std::vector<char> zeros(1474560, 0);
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    // A read of a sector that does not exist leaves the buffer holding its fill pattern;
    // that pattern is then written to sector 3.
    SessionRun r = run(dir, "--country 1 --drive-a " + image,
                "630" + enters(5) + "<Esc>" + "73" + enters(6));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("WRITE RESULTS: OK"), std::string::npos) << r.screen;
    const std::string bytes = read_file(image);
    ASSERT_EQ(bytes.size(), 1474560u);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(static_cast<unsigned char>(bytes[1024 + i]), (i & 1) ? 0xA5 : 0x5A) << i;
    EXPECT_EQ(bytes[512], 0);
    EXPECT_EQ(bytes[1536], 0);
}
