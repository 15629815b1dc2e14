// Number texts: fixed widths, leading zeros or blanks, and the trimmed forms.
#include <gtest/gtest.h>

#include <string>

#include "tui/numtext.h"

namespace {

struct NumCase {
    const char* (*format)(unsigned);
    const char* name;
    unsigned value;
    const char* expected;
};

const NumCase CASES[] = {
    {hex2_text, "hex2_text", 171, "AB"},
    {hex2_text, "hex2_text", 0, "00"},
    {hex2_text, "hex2_text", 0x0F, "0F"},
    {hex2_text, "hex2_text", 255, "FF"},
    {dec2_text, "dec2_text", 5, "05"},
    {dec2_text, "dec2_text", 0, "00"},
    {dec2_text, "dec2_text", 99, "99"},
    {dec2_trim, "dec2_trim", 5, "5"},
    {dec2_trim, "dec2_trim", 0, "0"},
    {dec2_trim, "dec2_trim", 42, "42"},
    {dec2_trim, "dec2_trim", 10, "10"},
    {dec3_text, "dec3_text", 0, "  0"},
    {dec3_text, "dec3_text", 10, " 10"},
    {dec3_text, "dec3_text", 100, "100"},
    {dec3_text, "dec3_text", 7, "  7"},
    {dec3_text, "dec3_text", 999, "999"},
    {dec3_trim, "dec3_trim", 0, "0"},
    {dec3_trim, "dec3_trim", 105, "105"},
    {dec3_trim, "dec3_trim", 20, "20"},
    {dec5_text, "dec5_text", 0, "    0"},
    {dec5_text, "dec5_text", 512, "  512"},
    {dec5_text, "dec5_text", 65535, "65535"},
    {dec5_text, "dec5_text", 10000, "10000"},
    {dec5_text, "dec5_text", 1000, " 1000"},
    {dec5_trim, "dec5_trim", 32768, "32768"},
    {dec5_trim, "dec5_trim", 0, "0"},
    {dec5_trim, "dec5_trim", 300, "300"},
};

TEST(NumberTexts, ValuesTable) {
    for (const NumCase& c : CASES)
        EXPECT_EQ(std::string(c.format(c.value)), c.expected) << c.name << "(" << c.value << ")";
}

// The trimmed form points into its own function's buffer, so the next call overwrites it;
// callers that need two numbers copy the first.
TEST(NumberTexts, TrimSharesTheStaticBuffer) {
    const char* trimmed = dec5_trim(512);
    dec5_text(65535);
    EXPECT_EQ(std::string(trimmed), "535");
    const char* a = dec2_trim(3);
    const char* b = dec2_text(41);
    EXPECT_EQ(a, b + 1);
}

// Out-of-range values never write past a buffer: they show their low digits.
TEST(NumberTexts, OutOfRangeKeepsWidth) {
    EXPECT_EQ(std::string(dec2_text(123)), "23");
    EXPECT_EQ(std::string(dec3_text(1234)), "234");
    EXPECT_EQ(std::string(hex2_text(0x1AB)), "AB");
}

}  // namespace
