// The language every screen is shown in and the text pair each screen's tables are made of.
// The lowest room of the program: shell, ops, editor and tui all stand on it.
#pragma once

extern int spanish;  // 1 = Spanish texts, 0 = English; set once at start-up

// A user-visible text in both languages; the one shown is chosen where it is written.
struct Text {
    const char* es;
    const char* en;
};
inline const char* tr(const Text& t) { return spanish ? t.es : t.en; }
