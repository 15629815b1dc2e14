// Interval counts and the timing column of the read-IDs list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The column is built without printf; it must give printf's digits for every count,
// including the ones whose quotient lies closest to half a hundredth and the widest.
TEST(IdTiming, ColumnMatchesPrintfEverywhere) {
    auto printf_text = [](std::uint32_t t, std::uint32_t i) {
        char buf[TIMING_TEXT_BYTES];
        std::snprintf(buf, sizeof buf, "[%8.2f]%7.2f ", t / TIMER_COUNTS_PER_MS, i / TIMER_COUNTS_PER_MS);
        return std::string(buf);
    };
    std::vector<std::uint32_t> counts = {0, 1, 5, 6, 11, 12, 1193, 1194, 119318, 11931799, 11931800,
                                         119317999, 119318000, 0xFFFFFFFFu, 0xFFFFFFFEu};
    // Counts whose hundredths fall nearest a half: 20000 * c close to an odd multiple of 119318.
    for (std::uint32_t c = 0; c < 3000000; ++c) {
        const std::uint64_t r = (static_cast<std::uint64_t>(c) * 20000u) % 238636u;
        if (r > 119318u - 40 && r < 119318u + 40) counts.push_back(c);
    }
    std::uint64_t x = 88172645463325252ull;  // xorshift: the same spread on every run
    for (int k = 0; k < 200000; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        counts.push_back(static_cast<std::uint32_t>(x >> (x % 32)));
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const std::uint32_t t = counts[k], i = counts[(k * 7 + 3) % counts.size()];
        char text[TIMING_TEXT_BYTES];
        id_timing_text(text, t, i);
        ASSERT_EQ(std::string(text), printf_text(t, i)) << t << " " << i;
    }
}
