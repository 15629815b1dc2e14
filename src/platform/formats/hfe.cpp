// HFE v1/v3 reading and v1 writing, and the HFE format object; see hfe.h.
#include "platform/formats/hfe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/cells.h"

namespace pc {

namespace {

constexpr char SIG_V1[] = "HXCPICFE";
constexpr char SIG_V3[] = "HXCHFEV3";
constexpr int BLOCK = 512;
constexpr int MAX_SIDE_BYTES = 32767;  // the length field counts both sides in 16 bits

// Header fields (offsets in block 0).
constexpr int H_REVISION = 0x08, H_TRACKS = 0x09, H_SIDES = 0x0A, H_ENCODING = 0x0B,
              H_BITRATE = 0x0C, H_RPM = 0x0E, H_INTERFACE = 0x10, H_LUT_BLOCK = 0x12,
              H_WRITE_ALLOWED = 0x14, H_SINGLE_STEP = 0x15, H_T0S0_ALT = 0x16, H_T0S0_ENC = 0x17,
              H_T0S1_ALT = 0x18, H_T0S1_ENC = 0x19;
// Encodings; any other (Amiga MFM 01h, unknown FFh...) is read as MFM.
constexpr std::uint8_t ENC_ISOIBM_MFM = 0x00, ENC_ISOIBM_FM = 0x02, ENC_EMU_FM = 0x03;
constexpr std::uint8_t IF_IBMPC_DD = 0x00, IF_IBMPC_HD = 0x01;

int u16(const std::string& s, std::size_t off) {
    return static_cast<std::uint8_t>(s[off]) | (static_cast<std::uint8_t>(s[off + 1]) << 8);
}
void put16(std::string& s, std::size_t off, int v) {
    s[off] = static_cast<char>(v & 0xFF);
    s[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}
std::uint8_t byte_at(const std::string& s, std::size_t off) { return static_cast<std::uint8_t>(s[off]); }

std::uint8_t reverse_bits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

Encoding encoding_of(std::uint8_t code) {
    return code == ENC_ISOIBM_FM || code == ENC_EMU_FM ? Encoding::FM : Encoding::MFM;
}
std::uint8_t code_of(Encoding e) { return e == Encoding::FM ? ENC_ISOIBM_FM : ENC_ISOIBM_MFM; }

// Header rates are written by hand-made tools too (253 for a slow Amiga disk): a rate within
// a few percent of a controller setting is that setting.
int controller_rate(int kbps) {
    for (int r : {250, 300, 500, 1000})
        if (kbps * 100 >= r * 96 && kbps * 100 <= r * 104) return r;
    return kbps;
}
int nearest_rpm(long rpm) { return rpm >= 330 ? 360 : 300; }

// Cells per side a revolution holds at `rate_kbps` and `rpm` (one cell per MFM half bit).
long cells_per_revolution(int rate_kbps, int rpm) { return 2L * rate_kbps * 1000 * 60 / rpm; }

struct DiskShape {
    int rate_kbps = 0, rpm = 0;
    bool any = false;
    Encoding encoding = Encoding::MFM;  // of every track past cylinder 0
    bool have_encoding = false;
    int cylinders = 0, sides = 1;
};

DiskShape shape_of(const Disk& d) {
    DiskShape s;
    s.cylinders = std::max(1, std::min(d.cylinders, DISK_MAX_CYLINDERS));
    s.sides = d.heads >= 2 ? 2 : 1;
    // The header's one rate, rpm and encoding are those of most tracks it can hold, so that
    // one odd track never pushes the normal ones out of the file.
    struct Count {
        int rate, rpm, n;
    };
    std::vector<Count> speeds;
    int fm = 0, mfm = 0;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& t = d.track(c, h);
            if (t.empty()) continue;
            s.cylinders = std::max(s.cylinders, c + 1);
            if (h) s.sides = 2;
            if (t.rate_kbps <= 0 || t.rate_kbps > 500) continue;
            auto it = std::find_if(speeds.begin(), speeds.end(),
                                   [&](const Count& k) { return k.rate == t.rate_kbps && k.rpm == t.rpm; });
            if (it == speeds.end()) speeds.push_back({t.rate_kbps, t.rpm, 1});
            else ++it->n;
            if (c > 0) (t.encoding == Encoding::FM ? fm : mfm)++;
        }
    const Count* best = nullptr;
    for (const Count& k : speeds)
        if (!best || k.n > best->n) best = &k;
    s.any = best != nullptr;
    s.rate_kbps = best ? best->rate : 250;
    s.rpm = best ? best->rpm : 300;
    if (fm + mfm > 0) {
        s.encoding = fm > mfm ? Encoding::FM : Encoding::MFM;
        s.have_encoding = true;
    }
    if (!s.have_encoding) {
        for (int h = 0; h < 2 && !s.have_encoding; ++h)
            if (!d.track(0, h).empty()) {
                s.encoding = d.track(0, h).encoding;
                s.have_encoding = true;
            }
    }
    return s;
}

// Empty when HFE v1 holds track (c, h) of a disk of shape `s`, else what it cannot hold.
std::string track_fault(const Track& t, const DiskShape& s, int c) {
    if (t.empty()) return {};
    const long side_bytes = static_cast<long>(t.size()) * cells_per_byte(t.encoding) / 8;
    if (t.rate_kbps <= 0 || t.rate_kbps > 500)
        return "HFE v1 holds no " + std::to_string(t.rate_kbps) + " kbit/s track: it needs " +
               std::to_string(side_bytes) + " bytes a side and a side holds at most " +
               std::to_string(MAX_SIDE_BYTES) + " (.mfi holds it)";
    if (t.rate_kbps != s.rate_kbps)
        return "HFE holds one data rate per disk: this track is at " + std::to_string(t.rate_kbps) +
               " kbit/s, most at " + std::to_string(s.rate_kbps);
    if (t.rpm != s.rpm)
        return "HFE holds one rotation speed per disk: this track was written at " +
               std::to_string(t.rpm) + " rpm, most at " + std::to_string(s.rpm);
    if (c > 0 && t.encoding != s.encoding)
        return std::string("HFE holds one encoding past cylinder 0: this track is ") +
               (t.encoding == Encoding::FM ? "FM" : "MFM") + ", most are not";
    if (!marks_encodable(t)) return "a mark on this track has no missing-clock form in MFM";
    if (side_bytes > MAX_SIDE_BYTES)
        return "HFE holds no track of " + std::to_string(t.size()) + " bytes (a side holds at most " +
               std::to_string(MAX_SIDE_BYTES) + " file bytes)";
    return {};
}

// Where one side of a cylinder lies in the file (checked to lie inside it) and how to read it.
struct HfeSide {
    std::size_t off, side_len;
    int head;
    bool v3;
    Encoding hint;
    int rate_kbps, rpm;
};

// Plain cells: eight to a byte, earliest in bit 0, from a side's 256-byte halves of the
// track's blocks (`side` points at the side's half of the first block).
void plain_cells(const std::uint8_t* side, std::size_t side_len, std::uint8_t* out) {
    for (std::size_t j = 0; j < side_len; ++j) {
        const unsigned b = side[(j / 256) * BLOCK + j % 256];
        for (int k = 0; k < 8; ++k) *out++ = static_cast<std::uint8_t>((b >> k) & 1);
    }
}

Cells side_cells(const std::string& f, const HfeSide& s) {
    Cells cells;
    auto file_byte = [&](std::size_t j) {
        return byte_at(f, s.off + (j / 256) * BLOCK + static_cast<std::size_t>(s.head) * 256 + j % 256);
    };
    if (!s.v3) {
        cells.resize(s.side_len * 8);
        if (s.side_len)
            plain_cells(reinterpret_cast<const std::uint8_t*>(f.data()) + s.off + static_cast<std::size_t>(s.head) * 256,
                        s.side_len, cells.data());
        return cells;
    }
    // Eight cells are written for every byte (room for them kept past the end) and the
    // count moves on by those that count.
    cells.resize(s.side_len * 8 + 8);
    std::uint8_t* out = cells.data();
    std::size_t n = 0;
    for (std::size_t j = 0; j < s.side_len; ++j) {
        std::uint8_t b = file_byte(j);
        int skip = 0;
        if ((reverse_bits(b) & 0xF0) == 0xF0) {
            const std::uint8_t op = reverse_bits(b);
            if (op == 0xF2) {  // new cell period: one grid per track here, so noted only
                ++j;
                continue;
            }
            if (op == 0xF3) {  // the next byte gives only 8 - n cells
                if (j + 2 >= s.side_len) break;
                skip = reverse_bits(file_byte(j + 1)) & 7;
                j += 2;
                b = file_byte(j);
                if ((reverse_bits(b) & 0xF0) == 0xF0) b = 0;  // weak cells: no flux kept
            } else if (op == 0xF4) {
                b = 0;  // weak cells read differently every time: kept as no flux
            } else {
                continue;  // NOP, index and unknown opcodes hold no cells
            }
        }
        const unsigned v = static_cast<unsigned>(b) >> skip;
        std::uint8_t* o = out + n;
        o[0] = v & 1;
        o[1] = v >> 1 & 1;
        o[2] = v >> 2 & 1;
        o[3] = v >> 3 & 1;
        o[4] = v >> 4 & 1;
        o[5] = v >> 5 & 1;
        o[6] = v >> 6 & 1;
        o[7] = v >> 7 & 1;
        n += static_cast<std::size_t>(8 - skip);
    }
    cells.resize(n);
    return cells;
}

// One side of a cylinder, decoded into bytes the first time it is used.
class HfeTrack : public TrackSource {
public:
    HfeTrack(std::shared_ptr<const std::string> file, const HfeSide& side)
        : file_(std::move(file)), side_(side) {}
    Track make() const override {
        return decode_cells_any(side_cells(*file_, side_), side_.hint, side_.rate_kbps, side_.rpm);
    }
    bool speed(int* rate_kbps, int* rpm) const override {
        *rate_kbps = side_.rate_kbps;
        *rpm = side_.rpm;
        return true;
    }

private:
    std::shared_ptr<const std::string> file_;
    HfeSide side_;
};

// Cells eight to a byte, the first in bit 0; `out` has room for (n + 7) / 8 bytes.
void pack_cells(const std::uint8_t* c, std::size_t n, char* out) {
    std::size_t j = 0;
    for (; j * 8 + 8 <= n; ++j, c += 8)
        out[j] = static_cast<char>((c[0] != 0) | (c[1] != 0) << 1 | (c[2] != 0) << 2 | (c[3] != 0) << 3 |
                                   (c[4] != 0) << 4 | (c[5] != 0) << 5 | (c[6] != 0) << 6 | (c[7] != 0) << 7);
    if (j * 8 < n) {
        unsigned byte = 0;
        for (std::size_t k = 0; j * 8 + k < n; ++k) byte |= (c[k] ? 1u : 0u) << k;
        out[j] = static_cast<char>(byte);
    }
}

// A track's cells eight to a byte, the first in bit 0.
TrackBlock cell_block(const Track& t) {
    const Cells cl = encode_cells(t);
    const std::size_t n = cl.size();
    TrackBlock b;
    b.bytes.assign((n + 7) / 8, '\0');
    pack_cells(cl.data(), n, b.bytes.data());
    b.size = static_cast<std::uint32_t>(n);
    return b;
}

}  // namespace

bool hfe_identify(const std::string& content) {
    return content.size() >= 8 &&
           (content.compare(0, 8, SIG_V1) == 0 || content.compare(0, 8, SIG_V3) == 0);
}

namespace {

// What HFE v1 cannot hold of track (c, h); empty when it holds it.
std::string track_fault_at(const Disk& d, int c, int h) { return track_fault(d.track(c, h), shape_of(d), c); }

bool load_into(const std::string& f, Disk* disk, std::string* error) {
    auto bad = [&](const std::string& reason) {
        if (error) *error = "not a usable HFE image: " + reason;
        return false;
    };
    if (f.size() < BLOCK || !hfe_identify(f)) return bad("no HFE header");
    const bool v3 = f.compare(0, 8, SIG_V3) == 0;
    if (byte_at(f, H_REVISION) > 1) return bad("unknown revision");
    const int cylinders = byte_at(f, H_TRACKS);
    const int sides = byte_at(f, H_SIDES);
    if (cylinders < 1 || cylinders > DISK_MAX_CYLINDERS)
        return bad(std::to_string(cylinders) + " cylinders");
    if (sides < 1 || sides > 2) return bad(std::to_string(sides) + " sides");
    const int bitrate = u16(f, H_BITRATE);
    if (bitrate <= 0 || bitrate > 1000) return bad("bit rate " + std::to_string(bitrate));
    const int rate = controller_rate(bitrate);
    const int header_rpm = u16(f, H_RPM);
    const std::size_t lut = static_cast<std::size_t>(u16(f, H_LUT_BLOCK)) * BLOCK;
    if (lut == 0 || lut + static_cast<std::size_t>(cylinders) * 4 > f.size())
        return bad("track table outside the file");

    Encoding hint[2];
    const Encoding file_enc = encoding_of(byte_at(f, H_ENCODING));
    hint[0] = byte_at(f, H_T0S0_ALT) == 0x00 ? encoding_of(byte_at(f, H_T0S0_ENC)) : file_enc;
    hint[1] = byte_at(f, H_T0S1_ALT) == 0x00 ? encoding_of(byte_at(f, H_T0S1_ENC)) : file_enc;

    Disk d;
    d.cylinders = cylinders;
    d.heads = sides;
    d.write_protected = byte_at(f, H_WRITE_ALLOWED) == 0x00;
    d.wide_tracks = byte_at(f, H_SINGLE_STEP) == 0x00;  // double step: a 48 tpi disk
    auto file = std::make_shared<const std::string>(f);
    for (int c = 0; c < cylinders; ++c) {
        const std::size_t off = static_cast<std::size_t>(u16(f, lut + 4 * c)) * BLOCK;
        const std::size_t side_len = static_cast<std::size_t>(u16(f, lut + 4 * c + 2)) / 2;
        if (side_len == 0) continue;
        const std::size_t blocks = (side_len + 255) / 256;
        const std::size_t last = off + (blocks - 1) * BLOCK +
                                 static_cast<std::size_t>(sides - 1) * 256 + (side_len - 1) % 256;
        if (off < BLOCK || last >= f.size())
            return bad("cylinder " + std::to_string(c) + " lies outside the file");
        int rpm = header_rpm >= 150 && header_rpm <= 450
                      ? nearest_rpm(header_rpm)
                      : nearest_rpm(60L * 2 * bitrate * 1000 / static_cast<long>(side_len * 8));
        for (int h = 0; h < sides; ++h) {
            HfeSide side{off, side_len, h, v3, c == 0 ? hint[h] : file_enc, rate, rpm};
            d.set_pending(c, h, std::make_shared<HfeTrack>(file, side));
        }
    }
    *disk = std::move(d);
    return true;
}

// The HFE v1 file of `d`; tracks it cannot hold are left out.
std::string hfe_file(const Disk& d) {
    d.make_all();  // all at once, rather than one by one below
    const DiskShape s = shape_of(d);
    const int lut_blocks = (s.cylinders * 4 + BLOCK - 1) / BLOCK;
    std::string f(static_cast<std::size_t>(BLOCK * (1 + lut_blocks)), '\xFF');
    std::memcpy(&f[0], SIG_V1, 8);
    f[H_REVISION] = 0;
    f[H_TRACKS] = static_cast<char>(s.cylinders);
    f[H_SIDES] = static_cast<char>(s.sides);
    f[H_ENCODING] = static_cast<char>(code_of(s.encoding));
    put16(f, H_BITRATE, s.rate_kbps);
    put16(f, H_RPM, s.rpm);
    f[H_INTERFACE] = static_cast<char>(s.rate_kbps >= 500 ? IF_IBMPC_HD : IF_IBMPC_DD);
    f[0x11] = 0;
    put16(f, H_LUT_BLOCK, 1);
    f[H_WRITE_ALLOWED] = d.write_protected ? '\x00' : '\xFF';
    f[H_SINGLE_STEP] = d.wide_tracks ? '\x00' : '\xFF';
    const int alt_at[2] = {H_T0S0_ALT, H_T0S1_ALT};
    const int enc_at[2] = {H_T0S0_ENC, H_T0S1_ENC};
    for (int h = 0; h < 2; ++h) {
        const Track& t = d.track(0, h);
        if (!t.empty() && t.encoding != s.encoding) {
            f[static_cast<std::size_t>(alt_at[h])] = 0x00;  // 00h switches the alternative on
            f[static_cast<std::size_t>(enc_at[h])] = static_cast<char>(code_of(t.encoding));
        }
    }

    // Each side's block first (kept from the last save where the track is the same), then
    // the file in one piece. A track the file cannot hold is left out rather than written wrong.
    std::vector<TrackCache::Job> jobs;
    for (int c = 0; c < s.cylinders; ++c)
        for (int h = 0; h < s.sides; ++h)
            if (track_fault(d.track(c, h), s, c).empty())
                jobs.push_back({static_cast<std::size_t>(c * 2 + h), &d.track(c, h)});
    d.saved.refresh(BlockKind::HFE_CELLS, jobs, cell_block);
    static const TrackBlock none;
    std::vector<const TrackBlock*> side(static_cast<std::size_t>(s.cylinders) * 2, &none);
    for (const TrackCache::Job& j : jobs) side[j.index] = &d.saved.kept(BlockKind::HFE_CELLS, j.index);
    std::vector<std::size_t> cylinder_bytes(static_cast<std::size_t>(s.cylinders));
    std::size_t size = f.size();
    for (int c = 0; c < s.cylinders; ++c) {
        std::size_t& side_bytes = cylinder_bytes[static_cast<std::size_t>(c)];
        for (int h = 0; h < s.sides; ++h)
            side_bytes = std::max(side_bytes, side[static_cast<std::size_t>(c * 2 + h)]->bytes.size());
        if (side_bytes == 0)  // an unformatted cylinder still turns for a full revolution
            side_bytes = static_cast<std::size_t>(cells_per_revolution(s.rate_kbps, s.rpm) / 8);
        size += (side_bytes + 255) / 256 * BLOCK;
    }
    f.reserve(size);
    for (int c = 0; c < s.cylinders; ++c) {
        const std::size_t side_bytes = cylinder_bytes[static_cast<std::size_t>(c)];
        const std::size_t blocks = (side_bytes + 255) / 256;
        const std::size_t off = f.size();
        put16(f, static_cast<std::size_t>(BLOCK + 4 * c), static_cast<int>(off / BLOCK));
        put16(f, static_cast<std::size_t>(BLOCK + 4 * c + 2), static_cast<int>(side_bytes * 2));
        // Each block holds 256 bytes of each side; a shorter side ends in cells without flux.
        for (std::size_t k = 0; k < blocks; ++k)
            for (int h = 0; h < 2; ++h) {
                const std::string& bytes = side[static_cast<std::size_t>(c * 2 + h)]->bytes;
                const std::size_t from = std::min(bytes.size(), k * 256);
                const std::size_t n = std::min<std::size_t>(256, bytes.size() - from);
                f.append(bytes, from, n);
                f.append(256 - n, '\0');
            }
    }
    return f;
}

}  // namespace

std::unique_ptr<Disk> hfe_load(const std::string& content, std::string* error) {
    auto d = std::make_unique<Disk>();
    if (!load_into(content, d.get(), error)) return nullptr;
    return d;
}

bool hfe_save(const Disk& disk, std::string* out, std::string*) {
    *out = hfe_file(disk);
    return true;
}

namespace {

// The blocks of the loaded tracks, made while the session starts (see TrackCache).
void keep_loaded_blocks(const Disk& d) { d.keep_blocks_from_load(BlockKind::HFE_CELLS, cell_block); }

}  // namespace

const Format HFE_FORMAT = {
    .id = ImageFormat::HFE,
    .name = "HFE",
    .kind = "HFE",
    .extensions = ".hfe",
    .recovery_extension = ".hfe",
    .identify_by = IdentifyBy::SIGNATURE,
    .identify = hfe_identify,
    .size_cap = 32 * MIB,  // 255 tracks of 64 KiB sides
    .load = hfe_load,
    .save = hfe_save,
    .capacity = {
        .holder = "HFE v1",
        .rates = {250, 300, 500},
        .fm = true,
        .max_size_code = 255,
        .id_crc_errors = true,
        .track_faults = each_track<track_fault_at>,
        .table = {
            .rates = "250, 300, 500 kbit/s; one per disk",
            .encodings = "FM, MFM; one past cylinder 0",
            .rpm = "one per disk",
            .cells = "every cell",
            .gaps = "kept",
            .sizes = "any",
            .ids = "kept",
            .crc = "kept",
            .deleted = "kept",
            .pitch = "single_step field",
            .revolutions = "one",
        },
    },
    .fallback_rank = 1,
    .keep_from_load = keep_loaded_blocks,
};

}  // namespace pc
