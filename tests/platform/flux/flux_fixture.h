// Flux made from tracks the way a drive would give it back: the cells of a track laid out
// in time, with a drive running slow or unevenly, jitter on every interval, and weak areas
// of random flux.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <random>
#include <string>

#include "platform/flux/flux.h"
#include "platform/formats/scp.h"
#include "platform/media/cells.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"
#include "platform/media/formats_fixture.h"
#include "support/scratch.h"

namespace pc::fluxtest {

struct Capture {
    double sample_hz = 40e6;
    double slow = 1.0;            // 1.02: the drive turns 2 % slow (every interval longer)
    double wobble = 0.0;          // 0.015: speed varies +-1.5 % once round a revolution
    double interval_jitter = 0.0; // 0.06: each interval off by up to +-6 %
    double cell_jitter = 0.0;     // 0.10: each transition off by up to +-10 % of a cell
    int weak_from = -1, weak_to = -1;  // bytes of the track whose flux is random
    std::uint32_t seed = 1;
};

inline FluxRevolution capture(const Track& t, const Capture& k) {
    const Cells cells = encode_cells(t);
    const double cell = k.sample_hz / (2000.0 * t.rate_kbps);
    std::mt19937 rng(k.seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double n = static_cast<double>(cells.size());
    const int per = cells_per_byte(t.encoding);
    FluxRevolution r;
    double now = 0, last = 0, pending = 0;
    auto emit = [&](double at) {
        if (at <= last + 1) return;
        std::uint64_t v = static_cast<std::uint64_t>(std::llround(at - last));
        last += static_cast<double>(v);
        while (v > 0xFFFF) {
            r.cells.push_back(0);
            v -= 0x10000;
        }
        r.cells.push_back(static_cast<std::uint16_t>(v ? v : 1));
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double angle = static_cast<double>(i) / n;
        double dt = cell * k.slow * (1 + k.wobble * std::sin(2 * M_PI * angle));
        const int byte = static_cast<int>(i) / per;
        const bool weak = byte >= k.weak_from && byte < k.weak_to;
        pending += dt;
        if (weak) {  // random flux: transitions 1 to 5 cells apart
            if (pending >= cell * (1 + 4 * (u(rng) + 1) / 2)) {
                now += pending;
                pending = 0;
                emit(now);
            }
            continue;
        }
        if (!cells[i]) continue;
        now += pending * (1 + k.interval_jitter * u(rng));
        pending = 0;
        emit(now + k.cell_jitter * cell * u(rng));
    }
    r.index_ticks = static_cast<std::uint64_t>(std::llround(now + pending));
    return r;
}

// The same flux as read in a worse drive: slower, its speed varying once round, and every
// interval off by a little.
inline FluxRevolution perturb(const FluxRevolution& in, const Capture& k) {
    std::mt19937 rng(k.seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double total = static_cast<double>(in.index_ticks);
    FluxRevolution r;
    double at = 0, out = 0, last = 0, acc = 0;
    for (std::uint16_t v : in.cells) {
        if (v == 0) {
            acc += 65536;
            continue;
        }
        const double dt = acc + v;
        acc = 0;
        const double angle = total > 0 ? at / total : 0;
        at += dt;
        out += dt * k.slow * (1 + k.wobble * std::sin(2 * M_PI * angle)) * (1 + k.interval_jitter * u(rng));
        std::uint64_t x = static_cast<std::uint64_t>(std::llround(out - last));
        if (x == 0) continue;
        last += static_cast<double>(x);
        while (x > 0xFFFF) {
            r.cells.push_back(0);
            x -= 0x10000;
        }
        r.cells.push_back(static_cast<std::uint16_t>(x ? x : 1));
    }
    r.index_ticks = static_cast<std::uint64_t>(std::llround(total * k.slow));
    return r;
}

// --- KryoFlux streams

inline std::string oob(int type, const std::string& payload) {
    std::string s = {'\x0D', static_cast<char>(type), static_cast<char>(payload.size() & 0xFF),
                     static_cast<char>(payload.size() >> 8)};
    return s + payload;
}
inline std::string le(std::initializer_list<std::uint32_t> v) {
    std::string s;
    for (std::uint32_t x : v)
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(x >> (8 * i)));
    return s;
}

// A stream of the revolutions one after another with an index at each start and at the end;
// `nops` puts a no-op cell before every 100th flux (the index positions count them).
inline std::string stream_of(const std::vector<FluxRevolution>& revs, double sck, bool nops, std::uint32_t end_result = 0) {
    std::string s = oob(4, "name=test, sck=" + std::to_string(sck) + ", ick=" + std::to_string(sck / 8) + std::string(1, '\0'));
    std::uint32_t pos = 0;
    int n = 0;
    auto index = [&] { s += oob(2, le({pos, 0, 0})); };
    for (const FluxRevolution& r : revs) {
        index();
        std::uint32_t carry = 0;
        for (std::uint16_t v16 : r.cells) {
            if (v16 == 0) {
                carry += 65536;
                continue;
            }
            std::uint32_t v = carry + v16;
            carry = 0;
            if (nops && ++n % 100 == 0) {
                s.push_back('\x09');  // Nop2
                s.push_back('\0');
                pos += 2;
            }
            while (v >= 0x10000) {
                s.push_back('\x0B');
                ++pos;
                v -= 0x10000;
            }
            if (v >= 0x0E && v < 0x100) {
                s.push_back(static_cast<char>(v));
                pos += 1;
            } else if (v < 0x800) {
                s.push_back(static_cast<char>(v >> 8));
                s.push_back(static_cast<char>(v & 0xFF));
                pos += 2;
            } else {
                s.push_back('\x0C');
                s.push_back(static_cast<char>(v >> 8));
                s.push_back(static_cast<char>(v & 0xFF));
                pos += 3;
            }
        }
    }
    index();
    s.push_back('\x20');  // flux after the last index is not a revolution
    pos += 1;
    s += oob(3, le({pos, end_result}));
    s += oob(0x0D, std::string());
    return s;
}

// A disk with `revs` captured revolutions of the given tracks (cylinder, head).
inline std::unique_ptr<Disk> flux_disk(const std::vector<std::pair<int, std::vector<FluxRevolution>>>& tracks,
                                       double sample_hz = 40e6) {
    auto f = std::make_shared<FluxDisk>();
    f->sample_hz = sample_hz;
    for (const auto& [index, revs] : tracks) f->tracks[static_cast<std::size_t>(index)].revs = revs;
    auto d = std::make_unique<Disk>();
    flux_attach(d.get(), f);
    return d;
}

inline std::vector<std::uint8_t> image_pattern(std::size_t n, std::uint32_t seed) {
    return pc::test::pattern_bytes(n, seed);
}

// What a controller finds on a track, for comparisons.
inline std::string sectors_of(const Track& t) {
    std::string out;
    for (const TrackRecord& r : scan_track(t)) {
        out += std::to_string(r.c) + "." + std::to_string(r.h) + "." + std::to_string(r.r) + "." +
               std::to_string(r.n) + (r.id_crc_ok ? "" : "!id") + (r.data_crc_ok ? "" : "!data") + ":";
        out.append(r.data.begin(), r.data.end());
        out += "|";
    }
    return out;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string scratch() { return scratch::process_dir("flux"); }

// The gw peer: in the shared folder beside the checkout, or beside the folder that holds it
// (a worktree of the checkout).
inline std::string gw_path() {
    const std::string top = DISKLENS_SOURCE_DIR;
    for (const char* up : {"/..", "/../.."}) {
        const std::string p = top + up + "/shared/peers/gw";
        if (std::ifstream(p).good()) return p;
    }
    return top + "/../shared/peers/gw";
}

}  // namespace pc::fluxtest
