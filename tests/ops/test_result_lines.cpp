// Which status bits the results window names, and in what order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/result_lines.h"

namespace {
std::vector<int> lines(int st1, int st2) {
    int slots[RESULT_LINES_MAX];
    int n = status_bit_lines(st1 & ST1_LISTED, st2 & ST2_LISTED, slots);
    return std::vector<int>(slots, slots + n);
}
}  // namespace

TEST(ResultLines, MaskedBitsInRegisterThenBitOrder) {
    EXPECT_EQ(lines(0x00, 0x00), std::vector<int>{});
    EXPECT_EQ(lines(0x80, 0x00), std::vector<int>{7});
    EXPECT_EQ(lines(0x25, 0x20), (std::vector<int>{0, 2, 5, 15}));
    EXPECT_EQ(lines(0x48, 0x8C), std::vector<int>{});  // unlisted bits only
    EXPECT_EQ(lines(0xFF, 0xFF), (std::vector<int>{0, 1, 2, 4, 5, 7, 10, 11, 14, 15, 16}));
}

TEST(ResultLines, EveryListedSlotHasANameAndTag) {
    for (int slot : lines(0xFF, 0xFF)) EXPECT_NE(std::string(status_bit_names[slot]), "");
    EXPECT_EQ(std::string(status_bit_names[7]), "EN (End of cylinder)");
    EXPECT_EQ(std::string(status_bit_names[10]), "MD (Missing Address Mark in Data Field");
    EXPECT_EQ(std::string(status_bit_tag(2)), "ST1(2)");
    EXPECT_EQ(std::string(status_bit_tag(15)), "ST2(5)");
}
