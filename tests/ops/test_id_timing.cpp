// Interval counts and the timing column of the read-IDs list.
#include <gtest/gtest.h>

#include <string>

#include "ops/id_timing.h"

TEST(IdTiming, IntervalsAndTheirColumn) {
    struct Case {
        int reloads;
        unsigned last;
        std::uint32_t counts;
        const char* interval_ms;
    } cases[] = {
        {0, 54500, 11035, "   9.25 "},
        {2, 51000, 145605, " 122.03 "},
        {0, 65535, 0, "   0.00 "},
        {8, 1, 8 * 65535u + 65534u, " 494.32 "},
    };
    for (const Case& c : cases) {
        std::uint32_t counts = id_interval_counts(c.reloads, c.last);
        EXPECT_EQ(counts, c.counts);
        char text[TIMING_TEXT_BYTES];
        id_timing_text(text, counts, counts);
        std::string s(text);
        EXPECT_EQ(s.size(), 18u) << s;
        EXPECT_EQ(s.substr(10), c.interval_ms);
        EXPECT_EQ(s[0], '[');
        EXPECT_EQ(s[9], ']');
    }
    char text[TIMING_TEXT_BYTES];
    id_timing_text(text, 11035 + 145605, 145605);
    EXPECT_STREQ(text, "[  131.28] 122.03 ");
}
