// The track format in whole-program runs, each in a process of its own so that the dialog's
// first-use defaults are those of a fresh run: formats read back with Read IDs (key 5), a
// write and read back on the new track, special ID tables, a cut-short format over another
// layout, and a format in FM read at another rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/formats/image_file.h"
#include "platform/media/track_codec.h"
#include "test_format_support.h"

namespace {

using fmt_test::Headless;
using fmt_test::log_screens;
using fmt_test::run_headless;

struct IdRow {
    double interval_ms = 0;
    int r = -1, bytes = -1, n = -1, c = -1, h = -1, st0 = -1, st1 = -1, st2 = -1;
};

// The rows of a Read IDs screen that show an ID (rows 2-24).
std::vector<IdRow> id_rows(const std::string& screen) {
    std::vector<IdRow> rows;
    std::istringstream in(screen);
    std::string line;
    int row = 0;
    while (std::getline(in, line)) {
        ++row;
        if (row < 2 || row > 24) continue;
        IdRow id;
        double total = 0;
        char size[8] = {};
        if (std::sscanf(line.c_str(), " [%lf] %lf %d %7s ( %d) %d %d 0x%x 0x%x 0x%x", &total, &id.interval_ms, &id.r,
                        size, &id.n, &id.c, &id.h, &id.st0, &id.st1, &id.st2) == 10) {
            id.bytes = std::atoi(size);
            rows.push_back(id);
        }
    }
    return rows;
}

bool any_screen_has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// One revolution: the first `count` rows of the screen, turned so that the first row of
// sector `first` leads. Each row keeps its interval (the time to the next ID).
std::vector<IdRow> revolution(std::vector<IdRow> rows, int first, std::size_t count) {
    if (rows.size() < count) return {};
    rows.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        if (rows[i].r == first) {
            std::rotate(rows.begin(), rows.begin() + static_cast<long>(i), rows.end());
            return rows;
        }
    return {};
}

TEST(FormatRuns, FirstUseDefaultsOnABlankDiskReadBackEvery684Bytes) {
    Headless h = run_headless({"--drive-a", "blank", "--keys", "9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>5"});
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(any_screen_has(h.log, "│ Sectors: 18 "));
    EXPECT_TRUE(any_screen_has(h.log, "│ GAP3: 110 "));
    EXPECT_TRUE(any_screen_has(h.log, "FORMAT RESULTS: OK"));

    std::vector<IdRow> rev = revolution(id_rows(h.screen), 1, 18);
    ASSERT_EQ(rev.size(), 18u) << h.screen;
    for (int i = 0; i < 18; ++i) {
        const IdRow& id = rev[static_cast<std::size_t>(i)];
        EXPECT_EQ(id.r, i + 1);
        EXPECT_EQ(id.c, 0);
        EXPECT_EQ(id.h, 0);
        EXPECT_EQ(id.bytes, 512);
        EXPECT_EQ(id.st1, 0);
        // To the next ID: 62 + 512 + 110 bytes of 16 us, 10.944 ms; from the last sector
        // across the index to the first, 872 bytes.
        EXPECT_NEAR(id.interval_ms, id.r == 18 ? 13.952 : 10.944, 0.015) << "after sector " << id.r;
    }
}

TEST(FormatRuns, WriteAndReadBackASectorOfTheNewTrack) {
    std::string dir = fmt_test::temp_dir();
    std::string image = dir + "/disk.hfe";
    // Format with fill byte 17, write sector 3 from the buffer (still empty: zeros), read it.
    Headless h = run_headless({"--drive-a", "blank", "--save-a", image, "--keys",
                               "9<Enter><Enter><Enter>17<Enter><Enter><Enter><Esc>"
                               "73<Enter><Enter><Enter><Enter><Enter><Enter><Esc>"
                               "63<Enter><Enter><Enter><Enter><Enter>"},
                              dir);
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(any_screen_has(h.log, "WRITE RESULTS: OK"));
    EXPECT_NE(h.screen.find("READ RESULTS: OK"), std::string::npos);

    pc::ImageFormat format{};
    std::string error;
    auto disk = pc::load_image(image, &format, &error);
    ASSERT_TRUE(disk) << error;
    int seen = 0;
    for (const pc::TrackRecord& rec : pc::scan_track(disk->track(0, 0))) {
        ASSERT_TRUE(rec.has_data && rec.data_crc_ok) << int(rec.r);
        std::vector<std::uint8_t> expected(512, rec.r == 3 ? 0x00 : 17);
        EXPECT_EQ(rec.data, expected) << "sector " << int(rec.r);
        ++seen;
    }
    EXPECT_EQ(seen, 18);
}

TEST(FormatRuns, SpecialTableReadsBackAsTyped) {
    // Option 2: every R := 5. Option 1 on sector 5 (the first entry): C 7, H 1, R 9, N 3.
    Headless h = run_headless({"--drive-a", "blank", "--keys",
                               "9<Enter><Enter><Enter><Enter>n<Enter><Enter>"
                               "22<Enter>5<Enter>"
                               "15<Enter>7<Enter>1<Enter>9<Enter>3<Enter>"
                               "<Enter><Esc>5"});
    ASSERT_EQ(h.status, 0) << h.err;
    // First use in the run: the prompts show the entry's bytes and propose them.
    EXPECT_TRUE(any_screen_has(h.log, "│ Cylinder number (previous=  0):  0 "));
    EXPECT_TRUE(any_screen_has(h.log, "│ Sector   number (previous=  5):  5 "));
    EXPECT_TRUE(any_screen_has(h.log, "│ Sector    size  (previous=  2):  2 "));

    std::vector<IdRow> rev = revolution(id_rows(h.screen), 9, 18);
    ASSERT_EQ(rev.size(), 18u) << h.screen;
    EXPECT_EQ(rev[0].c, 7);
    EXPECT_EQ(rev[0].h, 1);
    EXPECT_EQ(rev[0].n, 3);
    EXPECT_EQ(rev[0].bytes, 1024);
    for (std::size_t i = 1; i < 18; ++i) {
        EXPECT_EQ(rev[i].r, 5) << i;
        EXPECT_EQ(rev[i].c, 0);
        EXPECT_EQ(rev[i].n, 2);
        EXPECT_EQ(rev[i].st1, 0);
    }
}

TEST(FormatRuns, CutShortOverAnotherLayoutStopsWhereTheResetCame) {
    // The standard track 0 of a 1.44 MB diskette, formatted again with every C := 77 and
    // cut after 8 DMA bytes (two IDs) of 18.
    Headless h = run_headless({"--drive-a", "builtin:1440", "--keys",
                               "9<Enter><Enter><Enter><Enter>n<Enter>n<Enter>8<Enter>"
                               "20<Enter>77<Enter><Enter>5"});
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(any_screen_has(h.log, "│ Value for DMA count: 72 "));  // first use: sectors x 4
    EXPECT_FALSE(any_screen_has(h.log, "FORMAT RESULTS"));

    std::vector<IdRow> rev = revolution(id_rows(h.screen), 1, 18);
    ASSERT_EQ(rev.size(), 18u) << h.screen;
    EXPECT_EQ(rev[0].c, 77);  // written before the reset
    EXPECT_EQ(rev[0].st1, 0);
    EXPECT_EQ(rev[1].r, 2);   // being written when the reset came: new, possibly cut short
    EXPECT_EQ(rev[1].c, 77);
    for (std::size_t i = 2; i < 18; ++i) {  // the old layout beyond
        EXPECT_EQ(rev[i].r, static_cast<int>(i) + 1);
        EXPECT_EQ(rev[i].c, 0);
        EXPECT_EQ(rev[i].st1, 0);
    }
}

TEST(FormatRuns, FmAt250ReadsOnlyAt250Fm) {
    // Rate 250 kbit/s (key 2 twice) in FM (key A): 4 sectors at the first use, GAP3 193.
    Headless h = run_headless({"--drive-a", "blank", "--keys",
                               "22A9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>5x"
                               "A226<Enter><Enter><Enter><Enter><Enter>"});
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(any_screen_has(h.log, "│ Sectors: 4 "));
    EXPECT_TRUE(any_screen_has(h.log, "│ GAP3: 193 "));

    std::vector<std::string> screens = log_screens(h.log);
    std::vector<IdRow> fm;
    for (const std::string& s : screens)
        if (s.find("Milliseconds") != std::string::npos) fm = id_rows(s);
    std::vector<IdRow> rev = revolution(fm, 1, 4);
    ASSERT_EQ(rev.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rev[static_cast<std::size_t>(i)].r, i + 1);
        EXPECT_EQ(rev[static_cast<std::size_t>(i)].st1, 0);
    }
    // Back at 500 kbit/s MFM, the sector read finds no address mark.
    EXPECT_NE(h.screen.find("READ RESULTS: ERROR!"), std::string::npos);
    EXPECT_NE(h.screen.find("MA (Missing Address Mark)"), std::string::npos);
}

TEST(FormatRuns, FirstUseSectorCountsByDriveAndRate) {
    const struct {
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        {{"--keys", "2229<Enter>"}, "│ Sectors: 36 "},  // 1.44 MB drive at 1 Mbit/s
        {{"--keys", "A9<Enter>"}, "│ Sectors: 9 "},     // FM at 500 kbit/s
        {{"--drive-a", "builtin:1200", "--keys", "9<Enter>"}, "│ Sectors: 15 "},
        {{"--bios-type-a", "none", "--keys", "9<Enter>"}, "│ Sectors: 9 "},
    };
    for (const auto& c : cases) {
        Headless h = run_headless(c.args);
        EXPECT_NE(h.screen.find(c.shown), std::string::npos) << c.args.back() << "\n" << h.screen;
    }
    // No type from the BIOS: the drive-type menu proposes 1 at the first use.
    Headless h = run_headless({"--bios-type-a", "none", "--keys", "9<Enter><Enter><Enter>"});
    EXPECT_NE(h.screen.find("│ Select DRIVE type: 1 "), std::string::npos) << h.screen;
}

}  // namespace
