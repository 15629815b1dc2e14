// Key script parsing: the key words a PC keyboard puts in the BIOS buffer for each name.
#include <gtest/gtest.h>

#include "platform/app/key_script.h"

namespace {

// Turns a script into one word per item. An item that is not a key becomes 0xFFFF, so a stray
// shift or wait shows up as a mismatch instead of being dropped.
std::vector<std::uint16_t> words(const std::string& script) {
    std::vector<pc::ScriptItem> items;
    std::string error;
    EXPECT_TRUE(pc::parse_key_script(script, &items, &error)) << error;
    std::vector<std::uint16_t> out;
    for (const pc::ScriptItem& it : items) out.push_back(it.kind == pc::ScriptItem::Kind::KEY ? it.key : 0xFFFF);
    return out;
}

// The high byte is the scan code and the low byte the character: 'a' is scan 1Eh with 61h. Keys
// without a character, such as <Up>, have a low byte of 0, and ñ has a scan code of 0 with its
// code page 437 byte, A4h.
TEST(KeyScript, NamesGiveTheBiosKeyWords) {
    struct Case {
        const char* script;
        std::uint16_t word;
    } cases[] = {
        {"<Enter>", 0x1C0D}, {"<Esc>", 0x011B},  {"<Tab>", 0x0F09},    {"<Bksp>", 0x0E08},
        {"<Up>", 0x4800},    {"<PgDn>", 0x5100}, {"<Del>", 0x5300},    {"<F1>", 0x3B00},
        {"<F10>", 0x4400},   {"<C-Home>", 0x7700}, {"<C-PgUp>", 0x8400}, {"<C-PgDn>", 0x7600},
        {"<A-x>", 0x2D00},   {"<A-q>", 0x1000},  {"<Space>", 0x3920},  {"<Lt>", 0x333C},
        {"a", 0x1E61},       {"A", 0x1E41},      {"5", 0x0635},        {"?", 0x353F},
        {"ñ", 0x00A4},       {"á", 0x00A0},
    };
    for (const Case& c : cases) EXPECT_EQ(words(c.script), std::vector<std::uint16_t>{c.word}) << c.script;
}

// Shift and the wait are items of their own, and neither line break gives one, hence four.
TEST(KeyScript, ShiftAfterAndLineBreaks) {
    std::vector<pc::ScriptItem> items;
    std::string error;
    ASSERT_TRUE(pc::parse_key_script("<Shift>x\n<after:250>y\r\n", &items, &error));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, pc::ScriptItem::Kind::SHIFT);
    EXPECT_EQ(items[1].key, 0x2D78);
    EXPECT_EQ(items[2].kind, pc::ScriptItem::Kind::AFTER);
    EXPECT_EQ(items[2].after_ms, 250);
    EXPECT_EQ(items[3].key, 0x1579);
    for (const char* bad : {"<F11>", "<Enter", "a<b", "<after:>", "<after:-5>"})
        EXPECT_FALSE(pc::parse_key_script(bad, &items, &error)) << bad;
}

}  // namespace
