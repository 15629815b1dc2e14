// Code page 437 and UTF-8: the table both ways, the variant code points, and the encoding.
#include <gtest/gtest.h>

#include "platform/util/cp437.h"

namespace {

TEST(Cp437, TableRoundTripsEveryCode) {
    EXPECT_EQ(pc::cp437_to_unicode(0), U' ');
    EXPECT_EQ(pc::cp437_to_unicode(0x01), U'☺');
    EXPECT_EQ(pc::cp437_to_unicode(0x7F), U'⌂');
    for (int c = 1; c < 256; ++c)
        EXPECT_EQ(pc::unicode_to_cp437(pc::cp437_to_unicode(static_cast<std::uint8_t>(c))), c) << c;
    EXPECT_EQ(pc::unicode_to_cp437(U'β'), 0xE1);  // variant glyph
    EXPECT_EQ(pc::unicode_to_cp437(U'€'), -1);
    EXPECT_EQ(pc::utf8_encode(U'ñ'), "\xC3\xB1");
    EXPECT_EQ(pc::utf8_encode(U'█'), "\xE2\x96\x88");
}

TEST(Cp437, TextCharactersAndMalformedUtf8) {
    struct Case {
        const char* text;
        char32_t ch;
        int length;  // bytes taken
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xC3\xB1", U'\u00F1', 2},
        {"\xE2\x96\x88", U'\u2588', 3},
        {"\xC3", U'\uFFFD', 1},      // cut short at the end
        {"\xE2\x41", U'\uFFFD', 1},  // cut short: the next character is kept
        {"\x80", U'\uFFFD', 1},      // a continuation byte alone
        {"\xC0\x80", U'\uFFFD', 1},  // an overlong form
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        EXPECT_EQ(pc::utf8_decode(p), c.ch) << c.text;
        EXPECT_EQ(p - c.text, c.length) << c.text;
    }
    EXPECT_EQ(pc::cp437_for_text(U'\u00C1'), 'A');  // a Latin letter CP437 lacks: its base letter
    EXPECT_EQ(pc::cp437_for_text(U'\u00F1'), 0xA4);
    EXPECT_EQ(pc::cp437_for_text(U'\u20AC'), '?');
}

}  // namespace
