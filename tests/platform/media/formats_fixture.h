// Disks and helpers the image format tests share: a disk with a damaged, copy-protected
// looking track, comparisons by what a controller finds, file helpers and the sample files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/formats/capacity.h"
#include "platform/formats/convert.h"
#include "platform/session/convert_output.h"
#include "platform/formats/image_file.h"
#include "platform/media/disk.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"
#include "support/scratch.h"

namespace pc::test {

// The sample files from other tools (DISKLENS_FIXTURES_DIR names another folder). Tests that
// need them belong to a suite whose name ends in "Fixtures" and skip without them: ctest
// runs those suites as an entry of their own that it reports as skipped.
inline std::string fixtures_dir() {
    const char* dir = std::getenv("DISKLENS_FIXTURES_DIR");
    return dir && *dir ? dir : std::string(DISKLENS_SOURCE_DIR) + "/../shared/fixtures";
}

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
inline void write_all(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
inline bool have_file(const std::string& path) { return access(path.c_str(), R_OK) == 0; }
inline bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::size_t u32_at(const std::string& s, std::size_t o) {
    std::size_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[o + static_cast<std::size_t>(i)]);
    return v;
}

inline std::string scratch_dir() { return scratch::process_dir("formats"); }

inline std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 23);
    }
    return v;
}

// A 720K disk whose cylinder 1 head 0 holds what copy protection and accidents leave: a
// deleted sector, a second sector 3, a data CRC error, an ID CRC error, an ID without data
// and a write cut short in the middle of sector 7's data field.
inline Disk tricky_disk() {
    const StandardGeometry* g = geometry_by_name("720K");
    std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(g->image_bytes), 11);
    Disk d = standard_disk(*g, image.data());
    TrackLayout l;
    l.rate_kbps = 250;
    l.rpm = 300;
    l.gaps = controller_gaps(Encoding::MFM, 250, 0x50);
    for (int r = 1; r <= 9; ++r) {
        SectorLayout s;
        s.c = 1;
        s.r = static_cast<std::uint8_t>(r == 9 ? 3 : r);  // sector 3 twice
        s.n = 2;
        s.data = pattern_bytes(512, static_cast<std::uint32_t>(100 + r));
        s.deleted = r == 2;
        s.data_crc_ok = r != 4;
        s.id_crc_ok = r != 5;
        s.has_data = r != 6;
        l.sectors.push_back(s);
    }
    Track t = build_track(l);
    // The cut-short write: a new data field whose last half never reached the medium.
    std::vector<TrackRecord> recs = scan_track(t);
    const int data7 = recs[6].data_pos;
    TrackWriter w(Encoding::MFM);
    w.put(0x00, 12);
    w.address_mark(MARK_DATA);
    std::vector<std::uint8_t> fresh = pattern_bytes(256, 999);
    w.field(fresh.data(), 256);
    const int start = data7 - 16;
    for (std::size_t i = 0; i < w.bytes.size(); ++i) {
        t.bytes[static_cast<std::size_t>(start) + i] = w.bytes[i];
        t.marks[static_cast<std::size_t>(start) + i] = w.marks[i];
    }
    d.track(1, 0) = t;
    return d;
}

// What a controller finds on a track: every ID with its marks, CRC states and data.
inline std::string findings(const Track& t) {
    std::ostringstream o;
    for (const TrackRecord& r : scan_track(t)) {
        o << int(r.c) << '/' << int(r.h) << '/' << int(r.r) << '/' << int(r.n) << " id"
          << (r.id_crc_ok ? "ok" : "bad");
        if (r.has_data) {
            o << (r.deleted ? " del" : " dat") << (r.data_crc_ok ? "ok" : "bad") << " sum=";
            unsigned sum = 0;
            for (std::uint8_t b : r.data) sum = sum * 31 + b;
            o << sum;
        }
        o << '\n';
    }
    return o.str();
}

// Every track equal byte for byte and mark for mark, with its rate, rpm and encoding.
inline void expect_same_tracks(const Disk& a, const Disk& b) {
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const Track& x = a.track(c, h);
            const Track& y = b.track(c, h);
            ASSERT_EQ(x.empty(), y.empty()) << "cylinder " << c << " head " << h;
            if (x.empty()) continue;
            ASSERT_EQ(x.rate_kbps, y.rate_kbps) << "cylinder " << c << " head " << h;
            ASSERT_EQ(x.rpm, y.rpm) << "cylinder " << c << " head " << h;
            ASSERT_EQ(x.encoding, y.encoding) << "cylinder " << c << " head " << h;
            ASSERT_EQ(x.bytes, y.bytes) << "cylinder " << c << " head " << h;
            ASSERT_EQ(x.marks, y.marks) << "cylinder " << c << " head " << h;
        }
}

// The sectors 1..S of every track in order, as a raw image would hold them.
inline std::string sectors_in_order(const Disk& d, int cylinders, int heads, int sectors, int n) {
    std::string out;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            std::vector<TrackRecord> recs = scan_track(d.track(c, h));
            for (int r = 1; r <= sectors; ++r) {
                std::string data(static_cast<std::size_t>(sector_bytes(n)), '?');
                for (const TrackRecord& rec : recs)
                    if (rec.r == r && rec.c == c && rec.has_data && rec.data_crc_ok) {
                        data.assign(rec.data.begin(), rec.data.end());
                        break;
                    }
                out += data;
            }
        }
    return out;
}

// The file `format` saves of `d` (empty when it refuses).
inline std::string saved(ImageFormat format, const Disk& d) {
    std::string out, error;
    return encode_image(d, format, &out, &error) ? out : std::string();
}
// Loads `content` in `format` into `d`; false with the reason in `error`.
inline bool load_into(ImageFormat format, const std::string& content, Disk* d, std::string* error) {
    std::unique_ptr<Disk> got = format_of(format).load(content, error);
    if (got) *d = std::move(*got);
    return got != nullptr;
}
// --convert IN OUT replacing OUT (--force), with --lossy when `lossy`; the lines a lossy
// conversion says about changed tracks go to `err`.
inline int convert_forced(const std::string& in, const std::string& out, bool lossy, std::string* err) {
    ConvertOptions opt;
    opt.lossy = lossy;
    opt.force = true;
    std::string said;
    const int status = convert_main(in, out, opt, &said, err);
    if (status == 0 && lossy && said.find(" changed") != std::string::npos) {
        *err = said;
        if (!err->empty() && err->back() == '\n') err->pop_back();
    }
    return status;
}

}  // namespace pc::test
