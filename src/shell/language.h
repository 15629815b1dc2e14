// The language the program starts in, from the DOS country code.
#pragma once

#include <cstdint>

// DOS country codes whose users get Spanish texts, ending with 0.
extern const std::uint16_t spanish_countries[];

int language_from_country();  // 1 = Spanish, 0 = English
