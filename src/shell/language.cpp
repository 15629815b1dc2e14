// The start-up language: Spanish for the countries below, English everywhere else, and
// English on a DOS too old to report its country.
#include "shell/language.h"

#include "fdc/dos_version.h"
#include "fdc/platform.h"

const std::uint16_t spanish_countries[] = {54,  591, 57,  506, 56,  593, 503, 34,
                                           63,  502, 504, 212, 52,  505, 507, 595,
                                           51,  80,  508, 598, 58,  3,   0};

namespace {
constexpr std::uint32_t COUNTRY_RECORD_BYTES = 64;
}

int language_from_country() {
    if (dos_version() < 300) return 0;
    // INT 21h AX=3800h fills a country record at DS:DX; only BX, the code, is used. The
    // record goes to a short-lived block of its own; no memory for it, like a failed query,
    // counts as English.
    const FarPtr record = far_alloc(COUNTRY_RECORD_BYTES);
    if (far_is_null(record)) return 0;
    Regs r;
    r.ax = 0x3800;
    r.ds = record.seg;
    r.dx = record.off;
    call_interrupt(0x21, r);
    far_free(record);
    if (r.carry) return 0;
    for (const std::uint16_t* c = spanish_countries; *c != 0; ++c) {
        if (*c == r.bx) return 1;
    }
    return 0;
}
