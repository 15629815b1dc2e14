// What the bridge to the host's controller needs to know of a command: how the chip decodes
// its first byte (how many bytes it takes, whether it has an execution phase, whether it
// writes to the disk), and the answers the bridge gives in the chip's place. Pure functions.
#pragma once

#include <cstdint>

namespace pc {

enum class HostCommandKind {
    DATA,             // reads and READ ID: execution phase, result, interrupt
    WRITE,            // WRITE DATA, WRITE DELETED DATA: as DATA, and they write
    FORMAT,           // FORMAT A TRACK: as DATA, and it writes
    SEEK,             // SEEK, RECALIBRATE, RELATIVE SEEK: no result, an interrupt at the end
    SENSE_INTERRUPT,  // its result is an interrupt status
    SENSE_DRIVE,      // one result byte, ST3
    NO_RESULT,        // SPECIFY, PERPENDICULAR MODE, CONFIGURE
    RESULT_ONLY,      // VERSION, DUMPREG, LOCK: result bytes at once
    INVALID,          // one byte; the chip answers 80h
};

struct HostCommand {
    HostCommandKind kind = HostCommandKind::INVALID;
    int bytes = 1;  // command bytes, the first included
    const char* name = "invalid";
};

// The command a first byte starts, as an 82077AA decodes it (data commands on their low
// five bits, the others exactly).
HostCommand classify_host_command(std::uint8_t first);

constexpr bool host_command_writes(HostCommandKind k) {
    return k == HostCommandKind::WRITE || k == HostCommandKind::FORMAT;
}

// SPECIFY's third byte as the chip is given it: the non-DMA bit set, whatever was asked.
constexpr std::uint8_t specify_non_dma(std::uint8_t third) { return static_cast<std::uint8_t>(third | 0x01); }

// The seven result bytes of a write the bridge keeps from the disk, as a write-protected
// disk answers it: ST0 abnormal with the command's head and drive, ST1 NW; C, H, R, N as the
// command gave them (a FORMAT has taken no ID yet: zeros).
void refused_write_result(const std::uint8_t* command, bool format, std::uint8_t result[7]);

// The result of a data command the chip ran in non-DMA mode, as a chip in DMA mode gives
// it: with the DMA's terminal count in the last sector moved, the EN that the chip reports
// at EOT (no terminal count reaches it in non-DMA mode) is not there, and the end is normal
// unless another error bit stands. Anything else stays the chip's own.
void apply_terminal_count(std::uint8_t* result, int length, bool tc_on_last_byte);

}  // namespace pc
