// The PC/AT keyboard's codes for the keys a terminal can send: scan codes of the US layout
// for typed ASCII (Ctrl-letters keep their letter's scan code), Alt-letters and Alt-digits as
// scan code and 00h, extended keys as scan code and 00h, other characters as their code page
// 437 code with scan code 00h (as keys entered with Alt and the numeric pad arrive).
#include "platform/console/terminal_keys.h"

#include "platform/util/cp437.h"

namespace pc {
namespace {

// Scan code of each ASCII character 20h-7Eh on the US layout.
constexpr std::uint8_t ASCII_SCAN[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z{|}~
};

std::uint16_t word(int scan, int ch) { return static_cast<std::uint16_t>(scan << 8 | ch); }

}  // namespace

std::uint16_t pc_key_for_char(char32_t ch) {
    switch (ch) {
        case 0x1B: return word(0x01, 0x1B);
        case 0x09: return word(0x0F, 0x09);
        case 0x0D: case 0x0A: return word(0x1C, 0x0D);
        case 0x08: case 0x7F: return word(0x0E, 0x08);
        default: break;
    }
    if (ch >= 1 && ch <= 26) return word(ASCII_SCAN['a' + ch - 1 - 0x20], static_cast<int>(ch));
    if (ch == 0) return word(0x03, 0);  // Ctrl-@ (Ctrl-2)
    if (ch < 0x20) return 0;
    if (ch < 0x7F) return word(ASCII_SCAN[ch - 0x20], static_cast<int>(ch));
    int code = unicode_to_cp437(ch);
    return code > 0 ? static_cast<std::uint16_t>(code) : 0;
}

std::uint16_t pc_key_for_alt(char32_t ch) {
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    if (ch >= 'a' && ch <= 'z') return word(ASCII_SCAN[ch - 0x20], 0);
    if (ch >= '1' && ch <= '9') return word(0x78 + static_cast<int>(ch - '1'), 0);
    if (ch == '0') return word(0x81, 0);
    if (ch == '-') return word(0x82, 0);
    if (ch == '=') return word(0x83, 0);
    return 0;
}

std::uint16_t pc_key_for_function(int n, int modifier) {
    if (n < 1 || n > 12) return 0;
    if (n > 10) {
        static const int F11[4] = {0x85, 0x87, 0x89, 0x8B};
        return word(F11[modifier & 3] + (n - 11), 0);
    }
    static const int BASE[4] = {0x3B, 0x54, 0x5E, 0x68};
    return word(BASE[modifier & 3] + n - 1, 0);
}

std::uint16_t pc_key_for(TermKey key) {
    switch (key) {
        case TermKey::F1: case TermKey::F2: case TermKey::F3: case TermKey::F4:
        case TermKey::F5: case TermKey::F6: case TermKey::F7: case TermKey::F8:
        case TermKey::F9: case TermKey::F10: case TermKey::F11: case TermKey::F12:
            return pc_key_for_function(static_cast<int>(key) - static_cast<int>(TermKey::F1) + 1, 0);
        case TermKey::UP: return word(0x48, 0);
        case TermKey::DOWN: return word(0x50, 0);
        case TermKey::LEFT: return word(0x4B, 0);
        case TermKey::RIGHT: return word(0x4D, 0);
        case TermKey::HOME: return word(0x47, 0);
        case TermKey::END: return word(0x4F, 0);
        case TermKey::PGUP: return word(0x49, 0);
        case TermKey::PGDN: return word(0x51, 0);
        case TermKey::INS: return word(0x52, 0);
        case TermKey::DEL: return word(0x53, 0);
        case TermKey::CTRL_HOME: return word(0x77, 0);
        case TermKey::CTRL_END: return word(0x75, 0);
        case TermKey::CTRL_PGUP: return word(0x84, 0);
        case TermKey::CTRL_PGDN: return word(0x76, 0);
        case TermKey::CTRL_LEFT: return word(0x73, 0);
        case TermKey::CTRL_RIGHT: return word(0x74, 0);
        case TermKey::SHIFT_TAB: return word(0x0F, 0);
        case TermKey::BACKSPACE: return word(0x0E, 0x08);
        case TermKey::ENTER: return word(0x1C, 0x0D);
    }
    return 0;
}

}  // namespace pc
