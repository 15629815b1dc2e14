// What this program and the K4 resident driver agree on (docs/k4.md describes it whole):
// the installation check on the DOS multiplex interrupt and the identification sector that
// a read of head 80h through the BIOS diskette service returns.
#pragma once

#include <cstdint>

constexpr int K4_MUX_FIRST = 0xC0;  // multiplex numbers tried, in this order
constexpr int K4_MUX_LAST = 0xFF;

// ES and DI of the installation check (AL = 00h): the request the driver recognises.
constexpr std::uint16_t K4_REQUEST_ES = 0x4B34;
constexpr std::uint16_t K4_REQUEST_DI = 0x6469;
// The two words a K4 driver keeps just in front of its signature text (at DI-4 and DI-2).
constexpr std::uint16_t K4_MARKER_1 = 0x4B21;
constexpr std::uint16_t K4_MARKER_2 = 0x34D6;

constexpr const char* K4_SIGNATURE = "K4:3.";
constexpr const char* K4V_SIGNATURE = "K4V:3.";

constexpr std::uint8_t K4_IDENT_HEAD = 0x80;  // DH of the read that returns the sector
constexpr std::uint8_t K4_STATUS_NOT_K4 = 4;  // "sector not found": not a K4 diskette

// Offsets in the identification sector.
constexpr int K4_OFF_TYPE = 0x03;          // 8 characters
constexpr int K4_OFF_BYTES_PER_SECTOR = 0x0B;
constexpr int K4_OFF_TOTAL_SECTORS = 0x13;
constexpr int K4_OFF_FLAGS = 0x3E;         // bit 0: date and time recorded
constexpr int K4_OFF_RELEASE = 0x40;       // signed byte
constexpr int K4_OFF_DATE = 0x4C;          // DOS packed date
constexpr int K4_OFF_TIME = 0x4E;          // DOS packed time
