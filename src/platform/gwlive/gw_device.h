// A USB flux reader spoken to in its protocol: opened and checked (firmware recent enough,
// not in its update mode), a drive selected on its bus, the head moved, a track's flux read
// revolution by revolution and written from the index.
//
// Every exchange is bounded in time. A device that answers garbage or nothing gets the
// communication reset and one more try of the whole step (the drive selected again); a
// second failure, or the port going away, leaves the device `lost`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/flux/flux.h"
#include "platform/gwlive/gw_protocol.h"
#include "platform/gwlive/gw_serial.h"

namespace pc {

// How long the communication reset holds the line at 10000 baud.
constexpr int GW_RESET_HOLD_MS = 50;

enum class GwResult : unsigned char {
    OK,
    NO_INDEX,   // no disk, or the door open
    OVERFLOW,   // the device could not keep up (flux overflow or underflow)
    PROTECTED,  // the disk's write-protect tab
    REFUSED,    // another acknowledgement
    LOST,       // unplugged, or silent or garbled twice
};

struct GwRead {
    std::vector<FluxRevolution> revs;
    double ms = 0;  // real time the read took
};

class GwDevice {
public:
    // Opens and checks the device at `path`; false with one line in `why` (and `kind` for a
    // port that would not open).
    bool open(const std::string& path, std::string* why, GwOpen* kind = nullptr);
    // Chooses the drive: its bus and unit (0 or 1), motor on.
    GwResult select(GwBus bus, int unit);
    GwResult seek(int cylinder, int head);
    // `revs` full revolutions of the track under the head (one more index pulse is waited for,
    // the read starting wherever the disk is).
    GwResult read(int revs, GwRead* out);
    // Writes `intervals` from the index, to the next index at most.
    GwResult write(const std::vector<std::uint32_t>& intervals);
    // Motor off, drive deselected (a device gone is left alone).
    void finish();

    const GwInfo& info() const { return info_; }
    double sample_hz() const { return info_.sample_hz; }
    bool lost() const { return lost_; }
    const std::string& last_error() const { return error_; }
    const std::string& path() const { return serial_.path(); }
    // Bytes of the last read's stream (for the tests and the status line).
    std::size_t last_stream_bytes() const { return last_stream_; }

private:
    enum class Ex : unsigned char { OK, ACK, SILENT, GARBAGE, GONE };
    Ex exchange(const std::string& cmd, int* ack, int timeout_ms = 3000);
    Ex read_once(int revs, GwRead* out, int* ack);
    Ex write_once(const std::vector<std::uint32_t>& intervals, int* ack);
    bool recover();  // the communication reset, then the drive chosen again
    GwResult result_of(Ex e, int ack, const char* what);

    GwSerial serial_;
    GwInfo info_;
    GwBus bus_ = GwBus::IBM_PC;
    int unit_ = -1;
    int cylinder_ = -1, head_ = 0;
    bool lost_ = false;
    std::string error_;
    std::size_t last_stream_ = 0;
};

}  // namespace pc
