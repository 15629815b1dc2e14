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
constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
        t[static_cast<std::size_t>(i)] = c;
    }
    return t;
}
inline constexpr std::array<std::uint16_t, 256> CRC_TABLE = make_crc_table();
}  // namespace detail

inline std::uint16_t crc_ccitt_byte(std::uint16_t crc, std::uint8_t b) {
    return static_cast<std::uint16_t>((crc << 8) ^ detail::CRC_TABLE[((crc >> 8) ^ b) & 0xFF]);
}

inline std::uint16_t crc_ccitt(const std::uint8_t* p, std::size_t n, std::uint16_t crc = CRC_PRESET) {
    for (std::size_t i = 0; i < n; ++i) crc = crc_ccitt_byte(crc, p[i]);
    return crc;
}

}  // namespace pc
