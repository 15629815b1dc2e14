// State that lives for the whole run and that the main loop reads: the warnings switch and
// the per-drive settings record. (The language and the text pair are in lang/text.h.)
#pragma once

#include <cstdint>

extern int show_warnings;  // 1 = show the start-up warnings

// What the commands are told to use on one drive (0 = A:, 1 = B:).
struct DriveSettings {
    std::int16_t cylinder = 0;   // as entered, 0-99
    std::int16_t head = 0;       // 0 or 1
    std::int16_t mfm = 1;        // 1 = MFM, 0 = FM
    std::int16_t rate_code = 0;  // written unchanged to 3F7h: 0 500k, 1 300k, 2 250k, 3 1M
};
