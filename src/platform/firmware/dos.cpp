// INT 21h, the DOS services the program uses: key input without echo (AH=07h/08h), key
// status (0Bh), character and string output (02h/09h), vectors (25h/35h), version (30h),
// country (38h), memory blocks (48h/49h/4Ah), end (4Ch) and the code page (66h).
#include <cstring>

#include "platform/firmware/firmware.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace pc {

namespace {

// The country information block of AX=3800h (DOS 3+ layout, 34 bytes), in the conventions
// of the country: date order, currency, separators, time format.
struct CountryInfo {
    int code;
    std::uint16_t date_format;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    const char* currency;
    char thousands, decimal, date_sep, time_sep;
    std::uint8_t currency_format, time_24h;
};

const CountryInfo COUNTRIES[] = {
    {1, 0, "$", ',', '.', '-', ':', 0, 0},
    {34, 1, "Pts", '.', ',', '/', ':', 3, 1},
    {54, 1, "$", '.', ',', '/', ':', 0, 1},
};

const CountryInfo& country_info(int code) {
    for (const CountryInfo& c : COUNTRIES)
        if (c.code == code) return c;
    // Other countries: day-month-year with European separators.
    static const CountryInfo other{0, 1, "$", '.', ',', '/', ':', 0, 1};
    return code == 1 ? COUNTRIES[0] : other;
}

void write_country_info(Machine& m, FarPtr dst, int code) {
    const CountryInfo& c = country_info(code);
    std::uint32_t a = physical_address(dst);
    for (int i = 0; i < 34; ++i) m.memory.write8(a + i, 0);
    m.memory.write16(a, c.date_format);
    for (int i = 0; i < 4 && c.currency[i]; ++i) m.memory.write8(a + 2 + i, static_cast<std::uint8_t>(c.currency[i]));
    m.memory.write8(a + 7, static_cast<std::uint8_t>(c.thousands));
    m.memory.write8(a + 9, static_cast<std::uint8_t>(c.decimal));
    m.memory.write8(a + 11, static_cast<std::uint8_t>(c.date_sep));
    m.memory.write8(a + 13, static_cast<std::uint8_t>(c.time_sep));
    m.memory.write8(a + 15, c.currency_format);
    m.memory.write8(a + 16, 2);  // digits after the decimal separator
    m.memory.write8(a + 17, c.time_24h);
    m.memory.write16(a + 18, Machine::IRET_STUB.off);  // case-map routine (far)
    m.memory.write16(a + 20, Machine::IRET_STUB.seg);
    m.memory.write8(a + 22, static_cast<std::uint8_t>(c.thousands == '.' ? ';' : ','));  // list separator
}

void put_cp437(Machine& m, std::uint8_t code) {
    std::string s = code == '\r' || code == '\n' || code == '\t' ? std::string(1, static_cast<char>(code))
                                                                 : utf8_encode(cp437_to_unicode(code));
    m.write_std_out(s.data(), s.size());
}

void fail(Regs& r, std::uint16_t error) {
    r.ax = error;
    r.carry = true;
}

}  // namespace

void int21_service(Machine& m, Regs& r) {
    Firmware& fw = *m.firmware;
    r.carry = false;
    switch (r.ah()) {
    case 0x02: put_cp437(m, r.dl()); break;
    case 0x07:
    case 0x08:
        if (fw.pending_scan >= 0) {
            r.set_al(static_cast<std::uint8_t>(fw.pending_scan));
            fw.pending_scan = -1;
        } else {
            std::uint16_t w = wait_key(m);
            std::uint8_t ch = static_cast<std::uint8_t>(w);
            if (ch == 0xE0 && (w >> 8) != 0) ch = 0;  // grey keys as their plain form
            if (ch == 0) fw.pending_scan = w >> 8;
            r.set_al(ch);
        }
        break;
    case 0x09: {
        std::uint32_t a = phys(r.ds, r.dx);
        for (int i = 0; i < 65536; ++i) {
            std::uint8_t c = m.memory.read8(a + static_cast<std::uint32_t>(i));
            if (c == '$') break;
            put_cp437(m, c);
        }
        r.set_al('$');
        break;
    }
    case 0x0B: r.set_al(fw.pending_scan >= 0 || key_waiting(m) ? 0xFF : 0x00); break;
    case 0x25: m.set_vector(r.al(), FarPtr{r.ds, r.dx}); break;
    case 0x35: {
        FarPtr v = m.vector(r.al());
        r.es = v.seg;
        r.bx = v.off;
        break;
    }
    case 0x30:
        r.set_al(static_cast<std::uint8_t>(m.options.dos_major));
        r.set_ah(static_cast<std::uint8_t>(m.options.dos_minor));
        r.bx = 0xFF00;  // OEM FFh, no serial number
        r.cx = 0;
        break;
    case 0x38:
        if (r.al() == 0x00) {
            write_country_info(m, FarPtr{r.ds, r.dx}, m.options.country);
            r.bx = static_cast<std::uint16_t>(m.options.country);
            r.set_al(static_cast<std::uint8_t>(m.options.country < 0xFF ? m.options.country : 0xFF));
        } else {
            fail(r, 2);  // setting the country is not offered
        }
        break;
    case 0x48: {
        std::uint16_t largest = 0;
        std::uint16_t seg = fw.alloc(r.bx, &largest);
        if (seg) {
            r.ax = seg;
        } else {
            fail(r, 8);  // insufficient memory
            r.bx = largest;
        }
        break;
    }
    case 0x49:
        if (!fw.release(r.es)) fail(r, 9);  // invalid memory block
        break;
    case 0x4A: {
        std::uint16_t largest = 0;
        if (!fw.resize(r.es, r.bx, &largest)) {
            bool known = largest != 0 || r.bx == 0;
            fail(r, known ? 8 : 9);
            r.bx = largest;
        }
        break;
    }
    case 0x4C: throw RunEnded{r.al()};
    case 0x62: r.bx = static_cast<std::uint16_t>(m.options.free_first_segment - 0x10); break;
    case 0x66:
        if (r.al() == 0x01) {
            r.bx = static_cast<std::uint16_t>(fw.codepage);
            r.dx = static_cast<std::uint16_t>(m.options.codepage);
        } else if (r.al() == 0x02) {
            fw.codepage = r.bx;
        } else {
            fail(r, 1);
        }
        break;
    default:
        r.set_al(0);  // unsupported function: as DOS 1 did
        break;
    }
}

}  // namespace pc
