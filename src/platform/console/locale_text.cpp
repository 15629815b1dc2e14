// The program's printed text in the locale's character set (see locale_text.h).
#include "platform/console/locale_text.h"

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

#include "platform/console/console.h"
#include "platform/console/terminal_glyphs.h"
#include "platform/util/cp437.h"

namespace pc {

std::string text_for_locale(const std::string& utf8) {
    // The user's character type only (numbers keep the C locale); the old one put back.
    const char* was = std::setlocale(LC_CTYPE, nullptr);
    // A copy, since the string setlocale returns may be overwritten by the next setlocale call,
    // and it is needed for the restore at the end.
    const std::string before = was ? was : "C";
    std::setlocale(LC_CTYPE, "");
    std::string out;
    // The codeset is that of the locale just set, so this test must follow the switch.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
        out = utf8;
    } else {
        out.reserve(utf8.size());
        const char* p = utf8.data();
        const char* const end = p + utf8.size();
        while (p < end) {
            if (static_cast<unsigned char>(*p) < 0x80) {
                out += *p++;
                continue;
            }
            const char32_t c = utf8_decode(p);
            char bytes[MB_LEN_MAX];
            // A fresh state for each character, so that a failed conversion leaves nothing behind
            // for the next.
            std::mbstate_t state{};
            const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
            if (n != static_cast<std::size_t>(-1)) {
                out.append(bytes, n);
                continue;
            }
            // Reached only when the locale lacks the character: in Latin-1, U+00E9 went out above
            // as the byte E9h, while the box line U+2500 comes here. A code of 0 or less gives
            // '?'.
            const int code = unicode_to_cp437(c);
            out += code > 0 ? ascii_for_cp437(static_cast<std::uint8_t>(code)) : '?';
        }
    }
    std::setlocale(LC_CTYPE, before.c_str());
    return out;
}

}  // namespace pc
