// State that lives for the whole run and that every screen reads: the language flag, the
// warnings switch and the per-drive settings record; and the text pair every screen uses.
#pragma once

#include <cstdint>

extern int spanish;        // 1 = Spanish texts, 0 = English; set once at start-up
extern int show_warnings;  // 1 = show the start-up warnings

// What the commands are told to use on one drive (0 = A:, 1 = B:).
struct DriveSettings {
    std::int16_t cylinder = 0;   // as entered, 0-99
    std::int16_t head = 0;       // 0 or 1
    std::int16_t mfm = 1;        // 1 = MFM, 0 = FM
    std::int16_t rate_code = 0;  // written unchanged to 3F7h: 0 500k, 1 300k, 2 250k, 3 1M
};

// A user-visible text in both languages; the one shown is chosen where it is written.
struct Text {
    const char* es;
    const char* en;
};
inline const char* tr(const Text& t) { return spanish ? t.es : t.en; }
