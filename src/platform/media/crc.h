// CRC-CCITT as the floppy controller computes it over ID and data fields: polynomial 1021h,
// preset FFFFh, most significant bit first, no final inversion, stored high byte first. In
// MFM the three A1h sync marks are part of the covered bytes (they bring the register to
// CDB4h); in FM the CRC starts at the address mark byte itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>


namespace pc {

constexpr std::uint16_t CRC_PRESET = 0xFFFF;
constexpr std::uint16_t CRC_AFTER_MFM_SYNC = 0xCDB4;  // after A1h A1h A1h

namespace detail {
// CRC_TABLES.t[k][x]: what byte x followed by k zero bytes adds to the register (k = 0 is the
// usual byte table), so that eight bytes can be taken at once. Plain arrays: their lookups
// are no calls in any build.
struct CrcTables {
    std::uint16_t t[8][256];
};
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
        t.t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            std::uint16_t prev = t.t[k - 1][i];
            t.t[k][i] = static_cast<std::uint16_t>((prev << 8) ^ t.t[0][prev >> 8]);
        }
    return t;
}
inline constexpr CrcTables CRC_TABLES = make_crc_tables();
}  // namespace detail

inline std::uint16_t crc_ccitt_byte(std::uint16_t crc, std::uint8_t b) {
    return static_cast<std::uint16_t>((crc << 8) ^ detail::CRC_TABLES.t[0][((crc >> 8) ^ b) & 0xFF]);
}

// The CRC of `n` bytes from `crc` on, eight bytes a step.
inline std::uint16_t crc_ccitt(const std::uint8_t* p, std::size_t n, std::uint16_t crc = CRC_PRESET) {
    const auto& tb = detail::CRC_TABLES.t;
    const std::uint16_t *t0 = tb[0], *t1 = tb[1], *t2 = tb[2], *t3 = tb[3], *t4 = tb[4], *t5 = tb[5], *t6 = tb[6],
                        *t7 = tb[7];
    while (n >= 8) {
        crc = static_cast<std::uint16_t>(
            t7[(p[0] ^ (crc >> 8)) & 0xFF] ^ t6[(p[1] ^ crc) & 0xFF] ^ t5[p[2]] ^
            t4[p[3]] ^ t3[p[4]] ^ t2[p[5]] ^ t1[p[6]] ^ t0[p[7]]);
        p += 8;
        n -= 8;
    }
    for (std::size_t i = 0; i < n; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ t0[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

}  // namespace pc
