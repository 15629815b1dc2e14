// Code page 437 <-> Unicode and UTF-8: the text of the screen for the front ends, the dumps,
// DOS standard output and the pictures. 01h-1Fh and 7Fh are their glyphs, 00h is a space.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

char32_t cp437_to_unicode(std::uint8_t code);
int unicode_to_cp437(char32_t ch);  // -1 when the character has no CP437 code
std::string utf8_encode(char32_t ch);
// The next character of a UTF-8 text (advancing `p`); U+FFFD for a malformed sequence.
char32_t utf8_decode(const char*& p);
// The code a text character is shown with: its CP437 code, else the unaccented letter for
// a Latin letter CP437 lacks (Á as A), else '?'.
std::uint8_t cp437_for_text(char32_t ch);

}  // namespace pc
