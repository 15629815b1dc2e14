// The flux reader's protocol as bytes; see gw_protocol.h.
#include "platform/gwlive/gw_protocol.h"

#include <cmath>

namespace pc {

namespace {

// Turns bytes from the reader into flux revolutions, and flux into bytes for it, without touching
// a device. A read goes through gw_decode_stream, which places transitions and index pulses on one
// running clock, and then through gw_revolutions, which cuts that clock at the indexes. Writing
// goes the opposite way, through gw_encode_write. No state is kept between calls.
constexpr std::uint8_t ESCAPE = 0xFF;
constexpr std::uint8_t OP_INDEX = 1, OP_SPACE = 2, OP_ASTABLE = 3;

std::uint32_t le32_at(const std::string& s, std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i + 3])) << 24;
}

// Seven bits go in each byte, lowest first, and bit 0 is set so that no byte is zero and ends the
// stream early. Bits above 28 are lost. 1000 becomes D1h 0Fh 01h 01h.
void put28(std::string& out, std::uint32_t x) {
    out += static_cast<char>(1 | ((x << 1) & 0xFF));
    out += static_cast<char>(1 | ((x >> 6) & 0xFF));
    out += static_cast<char>(1 | ((x >> 13) & 0xFF));
    out += static_cast<char>(1 | ((x >> 20) & 0xFF));
}

std::uint32_t get28(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0] & 0xFE) >> 1) + (static_cast<std::uint32_t>(p[1] & 0xFE) << 6) +
           (static_cast<std::uint32_t>(p[2] & 0xFE) << 13) + (static_cast<std::uint32_t>(p[3] & 0xFE) << 20);
}

// A cell has 16 bits, so 0 stands for 65536 ticks carried into the next one: 70000 becomes 0,
// 4464. A remainder of zero is stored as 1, since 0 would read as another carry.
void push_cell(FluxCells& cells, std::uint64_t v) {
    while (v >= 65536) {
        cells.push_back(0);
        v -= 65536;
    }
    cells.push_back(static_cast<std::uint16_t>(v ? v : 1));
}

}  // namespace

GwInfo gw_parse_info(const std::string& b) {
    GwInfo i;
    // A short block gives the defaults, version 0.0, which at_least_supported() turns down.
    if (b.size() < 32) return i;
    auto u8 = [&](std::size_t k) { return static_cast<int>(static_cast<std::uint8_t>(b[k])); };
    i.major = u8(0);
    i.minor = u8(1);
    i.main_firmware = u8(2) != 0;
    i.max_cmd = u8(3);
    i.sample_hz = le32_at(b, 4);
    i.hw_model = u8(8);
    i.hw_submodel = u8(9);
    i.usb_speed = u8(10);
    return i;
}

const char* gw_ack_name(int code) {
    // Indexed by the code itself, so the order must follow GwAck; the last two entries go beyond
    // the codes named there.
    static const char* const NAMES[] = {
        "okay", "bad command", "no index", "track 0 not found", "flux overflow", "flux underflow",
        "disk is write-protected", "no drive unit selected", "no bus type set", "invalid unit number",
        "invalid pin", "invalid cylinder", "out of SRAM", "out of flash",
    };
    return code >= 0 && code < static_cast<int>(std::size(NAMES)) ? NAMES[code] : "unknown error";
}

bool gw_decode_stream(const std::string& bytes, GwStream* out, std::string* error) {
    *out = GwStream{};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // `now` is the time of the last transition; `pending` holds spaces not yet closed by one.
    std::uint64_t now = 0, pending = 0;
    auto bad = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b == 0) {
            out->end = now;
            return true;
        }
        if (b == ESCAPE) {
            if (i + 6 > n) return bad("flux stream cut short in an escape");
            const std::uint32_t v = get28(p + i + 2);
            // The pulse falls inside the interval still to come, so neither `now` nor `pending`
            // changes.
            if (p[i + 1] == OP_INDEX)
                out->index_at.push_back(now + pending + v);
            else if (p[i + 1] == OP_SPACE)
                pending += v;
            else
                return bad("unknown opcode in the flux stream");
            i += 6;
            continue;
        }
        std::uint64_t v = b;
        if (b >= 250) {
            if (i + 2 > n) return bad("flux stream cut short in an interval");
            // The second byte counts from 1, hence the -1: 251, 96 gives 250 + 255 + 96 - 1 = 600.
            v = 250 + static_cast<std::uint64_t>(b - 250) * 255 + p[i + 1] - 1;
            i += 2;
        } else {
            i += 1;
        }
        v += pending;
        pending = 0;
        now += v;
        out->intervals.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)));
    }
    return bad("flux stream without its end");
}

std::vector<FluxRevolution> gw_revolutions(const GwStream& s) {
    std::vector<FluxRevolution> revs;
    if (s.index_at.size() < 2) return revs;
    std::size_t k = 0;
    std::uint64_t now = 0;
    // `k` and `now` carry over between revolutions, so the intervals are walked once. With indexes
    // at 1000 and 5000 and transitions at 900, 1200, 4900 and 5100, the cells are 200 and 3700 and
    // index_ticks is 4000; the 100 ticks after 4900 are in no cell.
    for (std::size_t r = 0; r + 1 < s.index_at.size(); ++r) {
        const std::uint64_t a = s.index_at[r], b = s.index_at[r + 1];
        FluxRevolution rev;
        rev.index_ticks = b - a;
        rev.cells.reserve(s.intervals.size() / (s.index_at.size() - 1) + 16);
        // Skip transitions at or before this index.
        while (k < s.intervals.size() && now + s.intervals[k] <= a) now += s.intervals[k++];
        std::uint64_t last = a;
        while (k < s.intervals.size() && now + s.intervals[k] <= b) {
            now += s.intervals[k++];
            push_cell(rev.cells, now - last);
            last = now;
        }
        revs.push_back(std::move(rev));
    }
    return revs;
}

std::string gw_encode_write(const std::vector<std::uint32_t>& intervals, double sample_hz) {
    const std::uint32_t no_flux_above = static_cast<std::uint32_t>(std::lround(150e-6 * sample_hz));
    const std::uint32_t astable_period = static_cast<std::uint32_t>(std::lround(1.25e-6 * sample_hz));
    const std::uint32_t sacrificial = static_cast<std::uint32_t>(std::lround(100e-6 * sample_hz));
    std::string out;
    out.reserve(intervals.size() + 64);
    auto put = [&](std::uint32_t v) {
        if (v == 0) return;
        if (v < 250) {
            out += static_cast<char>(v);
        } else if (v > no_flux_above) {
            out += static_cast<char>(ESCAPE);
            out += static_cast<char>(OP_SPACE);
            put28(out, v);
            out += static_cast<char>(ESCAPE);
            out += static_cast<char>(OP_ASTABLE);
            put28(out, astable_period);
        } else if ((v - 250) / 255 < 5) {
            out += static_cast<char>(250 + (v - 250) / 255);
            out += static_cast<char>(1 + (v - 250) % 255);
        } else {
            out += static_cast<char>(ESCAPE);
            out += static_cast<char>(OP_SPACE);
            // The space carries all but 249 clocks and the plain byte after it makes the
            // transition: 2000 is sent as a space of 1751, then 249.
            put28(out, v - 249);
            out += static_cast<char>(249);
        }
    };
    for (std::uint32_t v : intervals) put(v);
    put(sacrificial);
    out += '\0';
    return out;
}

std::string gw_le16(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string gw_le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>((v >> 24) & 0xFF)};
}

std::string gw_cmd(GwCmd code, const std::string& args) {
    std::string c;
    c += static_cast<char>(code);
    // The length counts the code and itself, so a seek with one argument byte of 40 is 2, 3, 40.
    // It fits its byte only up to 253 bytes of arguments.
    c += static_cast<char>(2 + args.size());
    return c + args;
}

}  // namespace pc
