// Key I in whole-program runs on the virtual PC with its own K4 resident drivers and the
// built-in K4 diskette: the report, the other outcomes, the K4V variant and the multiplex
// number the driver answers on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_format_support.h"

namespace {

using fmt_test::run_headless;

// Row `row` (1-25) of a --screen-out text, as UTF-8.
std::string row_of(const std::string& screen, int row) {
    // Each pass moves `at` just past the next line break, so row 1 makes no pass and starts at 0,
    // and row 3 makes two. The text must hold at least `row` lines. A last line without a line
    // break still comes back whole, because substr stops at the end of the text.
    std::size_t at = 0;
    for (int r = 1; r < row; ++r) at = screen.find('\n', at) + 1;
    return screen.substr(at, screen.find('\n', at) - at);
}

bool has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// The same diskette is read under two countries. The default run shows its date as 4/17/1996,
// while country 34 gives 17/04/1996 and Spanish labels. The row numbers are fixed, so moving the
// box on the screen breaks these checks even if its text is unchanged.
TEST(K4Runs, ReportOfTheBuiltinK4Diskette) {
    fmt_test::Headless en = run_headless({"--k4", "--drive-a", "builtin:k4", "--keys", "I"});
    ASSERT_EQ(en.status, 0) << en.err;
    EXPECT_TRUE(has(row_of(en.screen, 8), "│         DRIVE A: REPORT          │"));
    EXPECT_TRUE(has(row_of(en.screen, 10), "│  Disk type:       K4HD1722       │"));
    EXPECT_TRUE(has(row_of(en.screen, 11), "│  Disk size:       1722 Kb        │"));
    EXPECT_TRUE(has(row_of(en.screen, 12), "│  Format release:  3              │"));
    EXPECT_TRUE(has(row_of(en.screen, 13), "│  Format date:     4/17/1996      │"));
    EXPECT_TRUE(has(row_of(en.screen, 14), "│  Format time:     14:32:08       │"));

    fmt_test::Headless es = run_headless({"--country", "34", "--k4", "--drive-a", "builtin:k4", "--keys", "I"});
    EXPECT_TRUE(has(row_of(es.screen, 8), "│        INFORME UNIDAD A:         │"));
    EXPECT_TRUE(has(row_of(es.screen, 12), "│  Versión formato:  3             │"));
    EXPECT_TRUE(has(row_of(es.screen, 13), "│  Fecha formateo:   17/04/1996    │"));
}

TEST(K4Runs, OutcomesByDriverAndDiskette) {
    // Each case checks one row of one run, which is why some argument lists appear twice with
    // different rows. The multiplex cases move the driver to FFh and C0h and still expect the
    // report, so the program must find the driver away from its default number.
    const struct {
        std::vector<std::string> args;
        int row;
        const char* line;
    } cases[] = {
        {{"--k4", "--drive-a", "builtin:1440"}, 12, "│   Diskette is not K4 formatted   │"},
        {{"--drive-a", "builtin:k4"}, 11, "│     K4 ó K4V 3.X not loaded      │"},
        {{"--drive-a", "builtin:k4"}, 13, "│    Information not available     │"},
        {{"--k4", "--drive-a", "none"}, 11, "│         Drive not ready          │"},
        {{"--k4", "--drive-a", "none"}, 12, "│      or strange disk format.     │"},
        {{"--k4v", "--drive-a", "builtin:k4"}, 11, "│  Disk size:       1722 Kb        │"},
        {{"--k4", "--k4-mux", "FFh", "--drive-a", "builtin:k4"}, 11, "│  Disk size:       1722 Kb        │"},
        {{"--k4v", "--k4-mux", "C0h", "--drive-a", "builtin:k4"}, 11, "│  Disk size:       1722 Kb        │"},
    };
    for (const auto& c : cases) {
        // The table is const, so the keys are appended to a copy.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--keys", "I"});
        fmt_test::Headless h = run_headless(args);
        EXPECT_TRUE(has(row_of(h.screen, c.row), c.line)) << args[0] << " " << args[1] << "\n" << h.screen;
    }
}

TEST(K4Runs, LeavesTheDriveOnCylinderZeroSideZero) {
    // Space follows the report key, and the final screen must show the drive position with no
    // report left on it.
    fmt_test::Headless h = run_headless({"--k4", "--drive-a", "builtin:k4", "--keys", "4I<Space>"});
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(has(h.screen, "Cylinder 0   Side 0")) << h.screen;
    EXPECT_FALSE(has(h.screen, "REPORT"));
}

}  // namespace
