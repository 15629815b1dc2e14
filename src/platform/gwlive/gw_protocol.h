// The serial protocol of USB flux readers of the Greaseweazle kind, as bytes: command and
// acknowledgement codes, the firmware information block, and the flux stream both ways.
//
// A command is its code, its whole length in bytes and its arguments (little-endian); the
// device answers the code and an acknowledgement, then any data. A flux stream is one byte
// per interval below 250 sample clocks, two bytes (250 + high, 1 + low of base 255) up to
// 1524, and escape sequences (FFh, an opcode, a 28-bit value in four bytes of seven bits,
// each with bit 0 set) for an index pulse (its time after the last transition), a space
// (clocks added to the next interval) and an astable span (no flux); a zero byte ends it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/flux/flux.h"

namespace pc {

enum GwCmd : std::uint8_t {
    GW_GET_INFO = 0, GW_SEEK = 2, GW_HEAD = 3, GW_SET_PARAMS = 4, GW_GET_PARAMS = 5, GW_MOTOR = 6,
    GW_READ_FLUX = 7, GW_WRITE_FLUX = 8, GW_GET_FLUX_STATUS = 9, GW_SELECT = 12, GW_DESELECT = 13,
    GW_SET_BUS_TYPE = 14, GW_SET_PIN = 15, GW_RESET = 16, GW_ERASE_FLUX = 17, GW_GET_PIN = 20,
};

enum GwAck : std::uint8_t {
    GW_OKAY = 0, GW_BAD_COMMAND = 1, GW_NO_INDEX = 2, GW_NO_TRK0 = 3, GW_FLUX_OVERFLOW = 4,
    GW_FLUX_UNDERFLOW = 5, GW_WRPROT = 6, GW_NO_UNIT = 7, GW_NO_BUS = 8, GW_BAD_UNIT = 9,
    GW_BAD_PIN = 10, GW_BAD_CYLINDER = 11,
};

enum class GwBus : std::uint8_t { IBM_PC = 1, SHUGART = 2 };

constexpr int GW_CLEAR_COMMS_BAUD = 10000;  // the line rate that resets communication
constexpr int GW_NORMAL_BAUD = 9600;
constexpr int GW_EARLIEST_MAJOR = 0, GW_EARLIEST_MINOR = 31;  // the protocol we speak
constexpr int GW_PIN_TRK0 = 26;         // low at cylinder 0
constexpr std::uint8_t GW_INFO_FIRMWARE = 0;

// The answer to GetInfo(firmware): 32 bytes.
struct GwInfo {
    int major = 0, minor = 0;
    bool main_firmware = false;  // false: the device is in its update mode
    int max_cmd = 0;
    std::uint32_t sample_hz = 0;
    int hw_model = 0, hw_submodel = 0, usb_speed = 0;
    bool at_least_supported() const {
        return major > GW_EARLIEST_MAJOR || (major == GW_EARLIEST_MAJOR && minor >= GW_EARLIEST_MINOR);
    }
};
GwInfo gw_parse_info(const std::string& block32);

// The name of an acknowledgement code, for messages.
const char* gw_ack_name(int code);

// A read's stream decoded: every interval between transitions and every index pulse, as
// sample clocks since the start of the stream.
struct GwStream {
    std::vector<std::uint32_t> intervals;
    std::vector<std::uint64_t> index_at;
    std::uint64_t end = 0;  // clocks from the start to the last transition
};
// False when the stream is not well formed (an unknown opcode, cut short, no end byte).
bool gw_decode_stream(const std::string& bytes, GwStream* out, std::string* error);

// The full revolutions of a stream, index to index, in the model of flux.h: each
// revolution's first interval runs from its index pulse to its first transition.
std::vector<FluxRevolution> gw_revolutions(const GwStream& s);

// The stream that writes `intervals` (sample clocks), with the sacrificial final interval the
// device drops when the write ends, and the end byte. Intervals longer than 150 us are sent
// as no flux.
std::string gw_encode_write(const std::vector<std::uint32_t>& intervals, double sample_hz);

// Command bytes.
std::string gw_cmd(GwCmd code, const std::string& args = {});
std::string gw_le16(int v);
std::string gw_le32(std::uint32_t v);

}  // namespace pc
