// The command table of the bridge and the answers it gives in the chip's place.
#include "platform/hostfdc/host_commands.h"

namespace pc {

HostCommand classify_host_command(std::uint8_t first) {
    using K = HostCommandKind;
    // Whole-byte matches come first because here the high bits are part of the opcode: 8Fh is
    // RELATIVE SEEK, yet its low five bits are 0Fh, those of SEEK. A variant such as 4Fh matches
    // neither switch and ends as INVALID.
    switch (first) {
    case 0x03: return {K::NO_RESULT, 3, "SPECIFY"};
    case 0x04: return {K::SENSE_DRIVE, 2, "SENSE DRIVE STATUS"};
    case 0x07: return {K::SEEK, 2, "RECALIBRATE"};
    case 0x08: return {K::SENSE_INTERRUPT, 1, "SENSE INTERRUPT STATUS"};
    case 0x0E: return {K::RESULT_ONLY, 1, "DUMPREG"};
    case 0x0F: return {K::SEEK, 3, "SEEK"};
    case 0x10: return {K::RESULT_ONLY, 1, "VERSION"};
    case 0x12: return {K::NO_RESULT, 2, "PERPENDICULAR MODE"};
    case 0x13: return {K::NO_RESULT, 4, "CONFIGURE"};
    case 0x14: case 0x94: return {K::RESULT_ONLY, 1, "LOCK"};
    case 0x8F: case 0xCF: return {K::SEEK, 3, "RELATIVE SEEK"};
    default: break;
    }
    // The top three bits of a data command are option flags (MT, MFM, SK), so they are masked off:
    // E6h & 1Fh = 06h, READ DATA.
    switch (first & 0x1F) {
    case 0x02: return {K::DATA, 9, "READ TRACK"};
    case 0x05: return {K::WRITE, 9, "WRITE DATA"};
    case 0x06: return {K::DATA, 9, "READ DATA"};
    case 0x09: return {K::WRITE, 9, "WRITE DELETED DATA"};
    case 0x0A: return {K::DATA, 2, "READ ID"};
    case 0x0C: return {K::DATA, 9, "READ DELETED DATA"};
    case 0x0D: return {K::FORMAT, 6, "FORMAT A TRACK"};
    case 0x11: return {K::DATA, 9, "SCAN EQUAL"};
    case 0x16: return {K::DATA, 9, "VERIFY"};
    case 0x19: return {K::DATA, 9, "SCAN LOW OR EQUAL"};
    case 0x1D: return {K::DATA, 9, "SCAN HIGH OR EQUAL"};
    default: return {};
    }
}

void refused_write_result(const std::uint8_t* command, bool format, std::uint8_t result[7]) {
    result[0] = static_cast<std::uint8_t>(0x40 | (command[1] & 0x07));
    result[1] = 0x02;
    result[2] = 0x00;
    // Bytes 2 to 5 are C, H, R, N only in a WRITE; a FORMAT has its sector size and count there,
    // which must not be shown as an ID.
    for (int i = 0; i < 4; ++i) result[3 + i] = format ? 0 : command[2 + i];
}

void apply_terminal_count(std::uint8_t* result, int length, bool tc_on_last_byte) {
    constexpr std::uint8_t EN = 0x80, CM = 0x40;
    if (!tc_on_last_byte || length != 7 || (result[0] & 0xC0) != 0x40 || !(result[1] & EN)) return;
    // Worked through: 41h 80h 00h becomes 01h 00h 00h, a normal end on drive 1. With ST1 = A0h
    // only EN goes, 20h stays, and ST0 remains 41h.
    result[1] &= static_cast<std::uint8_t>(~EN);
    // EN was the only reason for the abnormal end (a deleted mark alone, CM, ends normally).
    if (result[1] == 0 && (result[2] & ~CM) == 0) result[0] &= 0x3F;
}

}  // namespace pc
