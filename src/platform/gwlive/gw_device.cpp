// The flux reader's commands; see gw_device.h.
#include "platform/gwlive/gw_device.h"

#include <chrono>

namespace pc {

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One argument byte of a command: the low eight bits of v.
std::string u8s(int v) { return std::string(1, static_cast<char>(v & 0xFF)); }

}  // namespace

// `kind` gets the port's own result even when a later check fails. Once the port is open, every
// failing check closes it again before returning, so false never leaves it held.
bool GwDevice::open(const std::string& path, std::string* why, GwOpen* kind) {
    lost_ = false;
    const GwOpen o = serial_.open(path, why);
    if (kind) *kind = o;
    if (o != GwOpen::OK) return false;
    serial_.reset_comms(GW_RESET_HOLD_MS);
    int ack = 0;
    std::string block;
    // The 32-byte block follows only a good acknowledgement, so it is not waited for when the
    // command itself failed.
    if (exchange(gw_cmd(GW_GET_INFO, u8s(GW_INFO_FIRMWARE)), &ack, 2000) != Ex::OK ||
        !serial_.read_exact(32, &block, 2000)) {
        if (why) *why = path + ": no answer in the flux reader's protocol (not such a device?)";
        serial_.close();
        return false;
    }
    info_ = gw_parse_info(block);
    if (!info_.main_firmware) {
        if (why) *why = path + ": the flux reader is in its firmware update mode; update it or restart it";
        serial_.close();
        return false;
    }
    if (!info_.at_least_supported()) {
        if (why)
            *why = path + ": the flux reader's firmware " + std::to_string(info_.major) + "." +
                   std::to_string(info_.minor) + " is older than " + std::to_string(GW_EARLIEST_MAJOR) + "." +
                   std::to_string(GW_EARLIEST_MINOR) + ", the earliest this program speaks to; update it";
        serial_.close();
        return false;
    }
    // This also turns away a rate of zero; after a successful open sample_hz() is at least one
    // million.
    if (info_.sample_hz < 1000000) {
        if (why) *why = path + ": the flux reader gives no usable sample clock";
        serial_.close();
        return false;
    }
    return true;
}

// A reply is two bytes, the command's own code and then its acknowledgement. `ack` means something
// only for Ex::ACK; in the other cases it stays GW_OKAY. The timeout applies to the write and to
// the read separately, so one call may take twice as long.
GwDevice::Ex GwDevice::exchange(const std::string& cmd, int* ack, int timeout_ms) {
    *ack = GW_OKAY;
    if (!serial_.write_all(cmd, timeout_ms)) return serial_.gone() ? Ex::GONE : Ex::SILENT;
    std::string r;
    if (!serial_.read_exact(2, &r, timeout_ms)) return serial_.gone() ? Ex::GONE : Ex::SILENT;
    // A wrong echo means that commands and replies are out of step, so the second byte cannot be
    // taken as an acknowledgement.
    if (r[0] != cmd[0]) return Ex::GARBAGE;
    *ack = static_cast<std::uint8_t>(r[1]);
    return *ack == GW_OKAY ? Ex::OK : Ex::ACK;
}

// Sends the last accepted bus, unit, motor and head position again after the reset, in the order a
// fresh start needs them. Before a drive has been chosen the reset alone is enough. On false the
// caller reports the failure that led here.
bool GwDevice::recover() {
    if (serial_.gone() || !serial_.reset_comms(GW_RESET_HOLD_MS)) return false;
    if (unit_ < 0) return true;
    int ack = 0;
    if (exchange(gw_cmd(GW_SET_BUS_TYPE, u8s(static_cast<int>(bus_))), &ack) != Ex::OK) return false;
    if (exchange(gw_cmd(GW_SELECT, u8s(unit_)), &ack) != Ex::OK) return false;
    if (exchange(gw_cmd(GW_MOTOR, u8s(unit_) + u8s(1)), &ack) != Ex::OK) return false;
    if (cylinder_ >= 0) {
        if (exchange(gw_cmd(GW_SEEK, u8s(cylinder_)), &ack) != Ex::OK) return false;
        if (exchange(gw_cmd(GW_HEAD, u8s(head_)), &ack) != Ex::OK) return false;
    }
    return true;
}

// An acknowledged refusal leaves the device usable. Silence, garbage or a vanished port closes it
// for good: lost_ makes the later commands return LOST without touching the port.
GwResult GwDevice::result_of(Ex e, int ack, const char* what) {
    switch (e) {
    case Ex::OK: return GwResult::OK;
    case Ex::ACK:
        if (ack == GW_NO_INDEX) return GwResult::NO_INDEX;
        if (ack == GW_FLUX_OVERFLOW || ack == GW_FLUX_UNDERFLOW) return GwResult::OVERFLOW;
        if (ack == GW_WRPROT) return GwResult::PROTECTED;
        error_ = std::string(what) + ": " + gw_ack_name(ack);
        return GwResult::REFUSED;
    case Ex::SILENT: error_ = std::string(what) + ": the flux reader stopped answering"; break;
    case Ex::GARBAGE: error_ = std::string(what) + ": the flux reader answered garbage"; break;
    case Ex::GONE: error_ = std::string(what) + ": the flux reader went away"; break;
    }
    lost_ = true;
    serial_.close();
    return GwResult::LOST;
}

GwResult GwDevice::select(GwBus bus, int unit) {
    if (lost_) return GwResult::LOST;
    bus_ = bus;
    int ack = 0;
    Ex e = exchange(gw_cmd(GW_SET_BUS_TYPE, u8s(static_cast<int>(bus))), &ack);
    if (e == Ex::OK) e = exchange(gw_cmd(GW_SELECT, u8s(unit)), &ack);
    // Remembered as soon as the unit is accepted, even if the motor command then fails, so that
    // recover() and finish() address the right drive.
    if (e == Ex::OK) unit_ = unit;
    if (e == Ex::OK) e = exchange(gw_cmd(GW_MOTOR, u8s(unit) + u8s(1)), &ack);
    return result_of(e, ack, "selecting the drive");
}

GwResult GwDevice::seek(int cylinder, int head) {
    if (lost_) return GwResult::LOST;
    for (int attempt = 0;; ++attempt) {
        int ack = 0;
        Ex e = exchange(gw_cmd(GW_SEEK, u8s(cylinder)), &ack, 5000);
        if (e == Ex::OK) e = exchange(gw_cmd(GW_HEAD, u8s(head)), &ack);
        if (e == Ex::OK) {
            // Recorded only when both the step and the head choice succeeded. recover() therefore
            // returns to the last confirmed position, and the second attempt then asks for the new
            // one.
            cylinder_ = cylinder;
            head_ = head;
        }
        if ((e == Ex::SILENT || e == Ex::GARBAGE) && attempt == 0 && recover()) continue;
        return result_of(e, ack, "moving the head");
    }
}

GwDevice::Ex GwDevice::read_once(int revs, GwRead* out, int* ack) {
    // The read starts at any point of a turn, and n full revolutions lie between n + 1 index
    // pulses: 3 revolutions need 4.
    const Ex e = exchange(gw_cmd(GW_READ_FLUX, gw_le32(0) + gw_le16(revs + 1)), ack);
    if (e != Ex::OK) return e;
    std::string stream;
    // Up to revs + 1 turns of the slowest disk, and the time a device waits for an index.
    if (!serial_.read_stream(&stream, 4000)) return serial_.gone() ? Ex::GONE : Ex::SILENT;
    last_stream_ = stream.size();
    // The acknowledgement of the read command only says that it began; how the transfer went, an
    // overflow included, is learned here, after the whole stream has been taken.
    const Ex s = exchange(gw_cmd(GW_GET_FLUX_STATUS), ack);
    if (s != Ex::OK) return s;
    GwStream decoded;
    if (!gw_decode_stream(stream, &decoded, nullptr)) return Ex::GARBAGE;
    out->revs = gw_revolutions(decoded);
    // A stream without one full revolution is passed on as a missing index, which, unlike garbage,
    // causes no reset and second try.
    if (out->revs.empty()) {
        *ack = GW_NO_INDEX;
        return Ex::ACK;
    }
    return Ex::OK;
}

GwResult GwDevice::read(int revs, GwRead* out) {
    if (lost_) return GwResult::LOST;
    const auto t0 = std::chrono::steady_clock::now();
    for (int attempt = 0;; ++attempt) {
        int ack = 0;
        const Ex e = read_once(revs, out, &ack);
        if ((e == Ex::SILENT || e == Ex::GARBAGE) && attempt == 0 && recover()) continue;
        // The time includes a reset and a second attempt, and is set for a failed read too.
        out->ms = ms_since(t0);
        return result_of(e, ack, "reading a track");
    }
}

GwDevice::Ex GwDevice::write_once(const std::vector<std::uint32_t>& intervals, int* ack) {
    const Ex e = exchange(gw_cmd(GW_WRITE_FLUX, u8s(1) + u8s(1)), ack);
    if (e != Ex::OK) return e;
    if (!serial_.write_all(gw_encode_write(intervals, info_.sample_hz), 5000))
        return serial_.gone() ? Ex::GONE : Ex::SILENT;
    std::string sync;
    // One byte arrives after the flux has been sent. Its value is not used, but it has to be taken
    // out of the stream, or it would be read as the echo of the status command.
    if (!serial_.read_exact(1, &sync, 4000)) return serial_.gone() ? Ex::GONE : Ex::SILENT;
    return exchange(gw_cmd(GW_GET_FLUX_STATUS), ack);
}

GwResult GwDevice::write(const std::vector<std::uint32_t>& intervals) {
    if (lost_) return GwResult::LOST;
    for (int attempt = 0;; ++attempt) {
        int ack = 0;
        const Ex e = write_once(intervals, &ack);
        // The second attempt sends the whole track again from the index, not the rest of it. A
        // port that is gone is not retried.
        if ((e == Ex::SILENT || e == Ex::GARBAGE) && attempt == 0 && recover()) continue;
        return result_of(e, ack, "writing a track");
    }
}

// The acknowledgements are ignored, since the port is closed whatever they say. A lost device had
// its port closed in result_of().
void GwDevice::finish() {
    if (lost_ || !serial_.is_open()) return;
    int ack = 0;
    if (unit_ >= 0) exchange(gw_cmd(GW_MOTOR, u8s(unit_) + u8s(0)), &ack, 1000);
    exchange(gw_cmd(GW_DESELECT), &ack, 1000);
    serial_.close();
}

}  // namespace pc
