// Test files of the read-only archive formats, made from their documented layout: TD0
// (plain and in its advanced compression, with a comment block, every sector encoding and
// every sector flag) and CopyQM (header, comment, run-length body, CRC). No peer here
// writes either; the tests have other readers decode these files before ours counts.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/formats/cqm.h"
#include "platform/formats/td0.h"
#include "platform/formats/td0_lzhuf.h"

namespace pc::test {

// --- the advanced compression -----------------------------------------------------------

class BitWriter {
public:
    std::string out;
    void put(unsigned value, int bits) {  // the low `bits` of value, most significant first
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = static_cast<std::uint8_t>(acc_ << 1 | ((value >> i) & 1));
            if (++held_ == 8) {
                out.push_back(static_cast<char>(acc_));
                acc_ = 0;
                held_ = 0;
            }
        }
    }
    void flush() {
        if (held_) out.push_back(static_cast<char>(acc_ << (8 - held_)));
        held_ = 0;
    }

private:
    std::uint8_t acc_ = 0;
    int held_ = 0;
};

// LZSS with greedy matches found through chains of three-byte prefixes, coded as the
// decoder reads them.
inline std::string lzhuf_pack(const std::string& in) {
    using namespace lzhuf;
    LzhufTree tree;
    tree.start();
    BitWriter bits;
    auto symbol = [&](int c) {
        std::vector<int> path;
        for (int node = tree.parent[c + NODES]; node != ROOT; node = tree.parent[node]) path.push_back(node & 1);
        for (auto it = path.rbegin(); it != path.rend(); ++it) bits.put(static_cast<unsigned>(*it), 1);
        tree.update(c);
    };
    const std::size_t n = in.size();
    const int reach = WINDOW - LOOKAHEAD;  // bytes back that the window still holds
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> chains;
    auto key = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i])) << 16 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i + 1])) << 8 |
               static_cast<std::uint8_t>(in[i + 2]);
    };
    std::size_t i = 0;
    while (i < n) {
        int best = 0;
        std::size_t from = 0;
        if (i + 3 <= n) {
            const auto it = chains.find(key(i));
            if (it != chains.end()) {
                int tries = 0;
                for (auto p = it->second.rbegin(); p != it->second.rend() && tries < 48; ++p, ++tries) {
                    if (i - *p > static_cast<std::size_t>(reach)) break;
                    int len = 0;
                    while (len < LOOKAHEAD && i + static_cast<std::size_t>(len) < n && in[*p + static_cast<std::size_t>(len)] == in[i + static_cast<std::size_t>(len)]) ++len;
                    if (len > best) {
                        best = len;
                        from = *p;
                    }
                }
            }
        }
        const int take = best > THRESHOLD ? best : 1;
        if (best > THRESHOLD) {
            symbol(best - THRESHOLD + 255);
            const int distance = static_cast<int>(i - from) - 1;
            unsigned code = 0;
            const int len = lzhuf_position_code(distance >> 6, &code);
            bits.put(code >> (8 - len), len);
            bits.put(static_cast<unsigned>(distance & 63), 6);
        } else {
            symbol(static_cast<std::uint8_t>(in[i]));
        }
        for (int k = 0; k < take; ++k, ++i)
            if (i + 3 <= n) chains[key(i)].push_back(i);
    }
    bits.flush();
    // Readers stop as soon as they take the last byte of the file: the packer's own files
    // end with bytes to spare.
    return bits.out + std::string(4, '\0');
}

// --- TD0 --------------------------------------------------------------------------------

enum class Td0Data { RAW, REPEATED, RUN_LENGTH };

struct Td0Sector {
    std::uint8_t c = 0, h = 0, r = 1, n = 2;
    std::uint8_t flags = 0;  // 01 duplicate, 02 CRC error, 04 deleted, 10 skipped, 20 no data, 40 no ID
    std::vector<std::uint8_t> data;
    Td0Data coding = Td0Data::RAW;
};
struct Td0Track {
    int c = 0, h = 0;
    std::vector<Td0Sector> sectors;
};
struct Td0File {
    bool compressed = false;
    int rate_code = 2;   // 0 250, 1 300, 2 500 kbit/s
    int drive_type = 4;  // 4: 3.5" HD
    int stepping = 0;
    int sides = 2;
    std::string comment;  // none when empty
    std::vector<Td0Track> tracks;
};

inline void append16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A sector's data block (method byte and payload).
inline std::string td0_block(const Td0Sector& s) {
    const std::vector<std::uint8_t>& d = s.data;
    std::string b;
    if (s.coding == Td0Data::RAW) {
        b.push_back(0);
        b.append(d.begin(), d.end());
        return b;
    }
    if (s.coding == Td0Data::REPEATED) {
        // Runs of one two-byte pattern, each count and pattern (the data must be such runs).
        b.push_back(1);
        for (std::size_t i = 0; i < d.size();) {
            std::size_t k = i + 2;
            while (k + 2 <= d.size() && d[k] == d[i] && d[k + 1] == d[i + 1] && (k - i) / 2 < 0xFFFF) k += 2;
            append16(b, static_cast<unsigned>((k - i) / 2));
            b.push_back(static_cast<char>(d[i]));
            b.push_back(static_cast<char>(d[i + 1]));
            i = k;
        }
        return b;
    }
    // Runs of a repeated word as (1, count, word); everything else as (0, length, bytes).
    b.push_back(2);
    std::size_t i = 0, lit = 0;
    auto flush_literal = [&](std::size_t upto) {
        while (lit < upto) {
            const std::size_t len = std::min<std::size_t>(255, upto - lit);
            b.push_back(0);
            b.push_back(static_cast<char>(len));
            b.append(d.begin() + static_cast<long>(lit), d.begin() + static_cast<long>(lit + len));
            lit += len;
        }
    };
    while (i + 1 < d.size()) {
        std::size_t k = i + 2;
        while (k + 2 <= d.size() && d[k] == d[i] && d[k + 1] == d[i + 1] && (k - i) / 2 < 255) k += 2;
        if ((k - i) / 2 >= 3) {
            flush_literal(i);
            b.push_back(1);
            b.push_back(static_cast<char>((k - i) / 2));
            b.push_back(static_cast<char>(d[i]));
            b.push_back(static_cast<char>(d[i + 1]));
            i = lit = k;
        } else {
            i += 2;
        }
    }
    flush_literal(d.size());
    return b;
}

inline std::string td0_file(const Td0File& t) {
    auto crc = [](const std::string& s, std::size_t from, std::size_t n) {
        return td0_crc(reinterpret_cast<const std::uint8_t*>(s.data()) + from, n);
    };
    std::string h;
    h += t.compressed ? "td" : "TD";
    h.push_back(0);     // volume sequence
    h.push_back(0x2A);  // check signature
    h.push_back(21);    // version 2.1
    h.push_back(static_cast<char>(t.rate_code));
    h.push_back(static_cast<char>(t.drive_type));
    h.push_back(static_cast<char>(t.stepping | (t.comment.empty() ? 0 : 0x80)));
    h.push_back(0);  // DOS allocation: every sector kept
    h.push_back(static_cast<char>(t.sides));
    append16(h, crc(h, 0, 10));
    std::string body;
    if (!t.comment.empty()) {
        std::string c;
        append16(c, static_cast<unsigned>(t.comment.size()));
        const char when[6] = {90, 5, 17, 13, 45, 30};  // 17 June 1990, 13:45:30
        c.append(when, 6);
        c += t.comment;
        append16(body, crc(c, 0, c.size()));
        body += c;
    }
    for (const Td0Track& tr : t.tracks) {
        std::string th;
        th.push_back(static_cast<char>(tr.sectors.size()));
        th.push_back(static_cast<char>(tr.c));
        th.push_back(static_cast<char>(tr.h));
        th.push_back(static_cast<char>(crc(th, 0, 3) & 0xFF));
        body += th;
        for (const Td0Sector& s : tr.sectors) {
            body.push_back(static_cast<char>(s.c));
            body.push_back(static_cast<char>(s.h));
            body.push_back(static_cast<char>(s.r));
            body.push_back(static_cast<char>(s.n));
            body.push_back(static_cast<char>(s.flags));
            body.push_back(static_cast<char>(td0_crc(s.data.data(), s.data.size()) & 0xFF));
            if (s.flags & 0x30) continue;
            const std::string b = td0_block(s);
            append16(body, static_cast<unsigned>(b.size()));
            body += b;
        }
    }
    body.push_back(static_cast<char>(0xFF));
    return h + (t.compressed ? lzhuf_pack(body) : body);
}

// --- CopyQM -----------------------------------------------------------------------------

struct CqmFile {
    std::vector<std::uint8_t> image;  // every sector in order (cylinder, head, sector)
    int cylinders = 80, heads = 2, sectors = 18, sector_size = 512;
    int density = 1;     // 0 double, 1 high
    int drive_type = 4;  // 3.5" HD
    std::string comment;
    std::size_t cut = 0;  // bytes left off the end of the body (a copy that stopped early)
};

inline std::string cqm_file(const CqmFile& q) {
    std::string h(133, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    h[0] = 'C';
    h[1] = 'Q';
    h[2] = 0x14;
    // The boot sector's geometry fields, from the image itself.
    for (std::size_t i = 0; i < 0x1C - 3 && i + 0x0B < q.image.size(); ++i) h[3 + i] = static_cast<char>(q.image[0x0B + i]);
    put(0x03, static_cast<std::uint32_t>(q.sector_size), 2);
    put(0x10, static_cast<std::uint32_t>(q.sectors), 2);
    put(0x12, static_cast<std::uint32_t>(q.heads), 2);
    const std::string desc = "disklens test disk";
    h.replace(0x1C, desc.size(), desc);
    h[0x58] = 0;  // DOS disk
    h[0x59] = static_cast<char>(q.density);
    h[0x5A] = static_cast<char>(q.cylinders);
    h[0x5B] = static_cast<char>(q.cylinders);
    const std::size_t kept = q.image.size() - q.cut;
    put(0x5C, cqm_crc(q.image.data(), kept), 4);
    h.replace(0x60, 11, "DISKLENS   ");
    put(0x6F, static_cast<std::uint32_t>(q.comment.size()), 2);
    h[0x71] = 0;  // sectors numbered from 1
    h[0x74] = 1;  // interleave
    h[0x76] = static_cast<char>(q.drive_type);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 132; ++i) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(h[i]));
    h[132] = static_cast<char>(-sum);
    std::string body;
    std::size_t i = 0, lit = 0;
    auto flush_literal = [&](std::size_t upto) {
        while (lit < upto) {
            const std::size_t len = std::min<std::size_t>(0x7FFF, upto - lit);
            append16(body, static_cast<unsigned>(len));
            body.append(q.image.begin() + static_cast<long>(lit), q.image.begin() + static_cast<long>(lit + len));
            lit += len;
        }
    };
    while (i < kept) {
        std::size_t k = i + 1;
        while (k < kept && q.image[k] == q.image[i] && k - i < 0x7FFF) ++k;
        if (k - i >= 4) {
            flush_literal(i);
            append16(body, static_cast<unsigned>(0x10000 - (k - i)));
            body.push_back(static_cast<char>(q.image[i]));
            lit = k;
        }
        i = k;
    }
    flush_literal(kept);
    return h + q.comment + body;
}

}  // namespace pc::test
