// Key script parsing and the key words of a US keyboard (scan code << 8 | character).
#include "platform/app/key_script.h"

#include <cctype>
#include <cstdlib>

#include "platform/util/cp437.h"

namespace pc {

namespace {

// Scan codes of the letter keys a-z.
constexpr std::uint8_t LETTER_SCAN[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Scan code of the key that types `c` (with or without Shift) on a US keyboard.
std::uint8_t ascii_scan(char c) {
    if (c >= 'a' && c <= 'z') return LETTER_SCAN[c - 'a'];
    if (c >= 'A' && c <= 'Z') return LETTER_SCAN[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x02 + (c - '1'));
    // rows[i] holds the characters of the key with scan code scans[i], so both arrays must keep
    // the same length and order. The shifted digits have rows of their own because 1 to 9 have
    // returned above: '%' is rows[16] and gets scans[16], 0x06, the same key as '5'.
    static const char* const rows[] = {"0)", "-_", "=+", "[{", "]}", ";:", "'\"", "`~", "\\|",
                                       ",<", ".>", "/?", "!", "@", "#", "$", "%", "^", "&", "*",
                                       "(", " "};
    static const std::uint8_t scans[] = {0x0B, 0x0C, 0x0D, 0x1A, 0x1B, 0x27, 0x28, 0x29,
                                         0x2B, 0x33, 0x34, 0x35, 0x02, 0x03, 0x04, 0x05,
                                         0x06, 0x07, 0x08, 0x09, 0x0A, 0x39};
    for (std::size_t i = 0; i < sizeof scans; ++i)
        for (const char* p = rows[i]; *p; ++p)
            if (*p == c) return scans[i];
    return 0;
}

// A key's name as written between the angle brackets, with its whole key word. The low byte is
// zero for a key that types no character: Up is 0x4800, Enter 0x1C0D.
struct Named {
    const char* name;
    std::uint16_t key;
};

const Named NAMED[] = {
    {"Enter", 0x1C0D}, {"Esc", 0x011B},    {"Tab", 0x0F09},    {"Bksp", 0x0E08},
    {"Up", 0x4800},    {"Down", 0x5000},   {"Left", 0x4B00},   {"Right", 0x4D00},
    {"Home", 0x4700},  {"End", 0x4F00},    {"PgUp", 0x4900},   {"PgDn", 0x5100},
    {"Ins", 0x5200},   {"Del", 0x5300},    {"C-Home", 0x7700}, {"C-End", 0x7500},
    {"C-PgUp", 0x8400}, {"C-PgDn", 0x7600}, {"Space", 0x3920}, {"Lt", 0x333C},
    {"F1", 0x3B00},    {"F2", 0x3C00},     {"F3", 0x3D00},     {"F4", 0x3E00},
    {"F5", 0x3F00},    {"F6", 0x4000},     {"F7", 0x4100},     {"F8", 0x4200},
    {"F9", 0x4300},    {"F10", 0x4400},
};

// Decodes one UTF-8 character at `p` (advancing it); U+FFFD for a broken sequence.
char32_t next_utf8(const char*& p) {
    auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80) return b;
    // The lead byte tells how many continuation bytes follow; 0x80 to 0xBF cannot lead a character
    // and gives -1.
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    // The mask is 0x1F, 0x0F or 0x07 for one, two or three more bytes. E2 82 AC starts as 2,
    // becomes 0x82 and ends as 0x20AC.
    char32_t c = b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        auto n = static_cast<unsigned char>(*p);
        // The string's closing NUL fails this test too, so a cut-off sequence never reads past the
        // end. p stays on the offending byte.
        if ((n & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (n & 0x3F);
        ++p;
    }
    return c;
}

}  // namespace

std::uint16_t named_key(const std::string& name) {
    for (const Named& n : NAMED)
        if (name == n.name) return n.key;
    if (name.size() == 3 && (name[0] == 'A' || name[0] == 'C') && name[1] == '-') {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[2])));
        if (c >= 'a' && c <= 'z') {
            std::uint16_t scan = LETTER_SCAN[c - 'a'];
            // Alt leaves the character byte zero, so A-x is 0x2D00; Ctrl puts the letter's place
            // in the alphabet there, so C-c is 0x2E03.
            if (name[0] == 'A') return static_cast<std::uint16_t>(scan << 8);
            return static_cast<std::uint16_t>(scan << 8 | (c - 'a' + 1));  // Ctrl-letter
        }
        if (name[0] == 'A' && c >= '0' && c <= '9')  // Alt-digit: 78h..81h
            return static_cast<std::uint16_t>((c == '0' ? 0x81 : 0x78 + (c - '1')) << 8);
    }
    // No key word returned above is zero, so the parser can take zero as an unknown name.
    return 0;
}

// One pass from left to right that stops at the first error. Items parsed before the error stay in
// the vector, so callers must go by the result.
bool parse_key_script(const std::string& script, std::vector<ScriptItem>* items, std::string* error) {
    items->clear();
    const char* p = script.c_str();
    while (*p) {
        if (*p == '\n' || *p == '\r') {  // line breaks of a keys file are not keys
            ++p;
            continue;
        }
        if (*p == '<') {
            // A second '<' ends the search too, so <Up<Down> is refused as unclosed and not looked
            // up as one name.
            const char* close = p + 1;
            while (*close && *close != '>' && *close != '<') ++close;
            if (*close != '>') {
                *error = "key script: '<' without '>' (write <Lt> for a literal '<')";
                return false;
            }
            std::string name(p + 1, close);
            p = close + 1;
            ScriptItem it;
            if (name == "Shift") {
                it.kind = ScriptItem::Kind::SHIFT;
            } else if (name.rfind("after:", 0) == 0) {
                // Digits only, and no longer than the guard that ends a run with no key taken.
                const std::string digits = name.substr(6);
                constexpr long MAX_AFTER_MS = 10L * 60 * 1000;
                long ms = -1;
                // At most seven digits keep strtol within a 32-bit long. Text that fails this test
                // leaves ms at -1, so an empty number is refused while <after:0> is accepted.
                if (!digits.empty() && digits.size() <= 7 && digits.find_first_not_of("0123456789") == std::string::npos)
                    ms = std::strtol(digits.c_str(), nullptr, 10);
                if (ms < 0 || ms > MAX_AFTER_MS) {
                    *error = "key script: <" + name + "> needs a number of milliseconds up to " +
                             std::to_string(MAX_AFTER_MS);
                    return false;
                }
                it.kind = ScriptItem::Kind::AFTER;
                it.after_ms = ms;
            } else if (std::uint16_t k = named_key(name)) {
                it.key = k;
            } else {
                *error = "key script: unknown key <" + name + ">";
                return false;
            }
            items->push_back(it);
            continue;
        }
        char32_t c = next_utf8(p);
        ScriptItem it;
        if (c < 0x80 && c >= 0x20) {
            it.key = static_cast<std::uint16_t>(ascii_scan(static_cast<char>(c)) << 8 | c);
        } else {
            int code = unicode_to_cp437(c);
            // Control characters are refused whatever code the lookup gives them; Tab, for one,
            // has to be written <Tab>.
            if (code <= 0 || c < 0x20) {
                *error = "key script: a character with no key on this keyboard";
                return false;
            }
            it.key = static_cast<std::uint16_t>(code);  // typed through Alt+keypad: no scan code
        }
        items->push_back(it);
    }
    return true;
}

}  // namespace pc
