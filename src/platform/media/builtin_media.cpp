// Built-in diskettes; see builtin_media.h.
#include "platform/media/builtin_media.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <mutex>

#include "platform/media/builtin_k4.h"
#include "platform/media/crc.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// File system parameters a PC format gives each standard geometry.
struct FatLayout {
    const char* builtin;   // the name after "builtin:"
    const char* geometry;
    int sectors_per_cluster;
    int root_entries;
    int fat_sectors;
    std::uint8_t media;
};

const FatLayout LAYOUTS[] = {
    {"360", "360K", 2, 112, 2, 0xFD},
    {"720", "720K", 2, 112, 3, 0xF9},
    {"1200", "1.2M", 1, 224, 7, 0xF9},
    {"1440", "1.44M", 1, 224, 9, 0xF0},
    {"2880", "2.88M", 2, 240, 9, 0xF0},
};

void put16(std::uint8_t* p, int v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, static_cast<int>(v & 0xFFFF));
    put16(p + 2, static_cast<int>(v >> 16));
}

// Past the leading tracks every sector holds the fill byte, so those tracks differ only in
// the cylinder and head of their IDs and the IDs' CRCs: one of them is laid out once per
// disk (on first use, from whichever thread comes first) and copied with those patched.
class FillTracks {
public:
    explicit FillTracks(const StandardGeometry& g) : g_(g) {}
    Track make(int c, int h) const {
        std::call_once(once_, [this] { lay_out(); });
        if (sector_order(g_, c) != order_) return standard_track(g_, c, h, nullptr, FILL);
        Track t = model_;
        for (const int p : ids_) {
            // An MFM ID: three sync bytes, the mark, C H R N, the CRC over all eight.
            t.bytes[static_cast<std::size_t>(p + 4)] = static_cast<std::uint8_t>(c);
            t.bytes[static_cast<std::size_t>(p + 5)] = static_cast<std::uint8_t>(h);
            const std::uint16_t crc = crc_ccitt(t.bytes.data() + p, 8);
            t.bytes[static_cast<std::size_t>(p + 8)] = static_cast<std::uint8_t>(crc >> 8);
            t.bytes[static_cast<std::size_t>(p + 9)] = static_cast<std::uint8_t>(crc);
        }
        return t;
    }

private:
    static constexpr std::uint8_t FILL = 0xF6;
    void lay_out() const {
        order_ = sector_order(g_, 0);
        model_ = standard_track(g_, 0, 0, nullptr, FILL);
        for (const TrackRecord& r : scan_track(model_)) ids_.push_back(r.id_pos);
    }
    const StandardGeometry& g_;
    mutable std::once_flag once_;
    mutable Track model_;
    mutable std::vector<int> ids_, order_;
};

// A built-in diskette's track, laid out from its image the first time it is used.
class BuiltinTrack : public TrackSource {
public:
    BuiltinTrack(const StandardGeometry& g, std::shared_ptr<const std::vector<std::uint8_t>> image,
                 std::shared_ptr<const FillTracks> fill, int c, int h)
        : g_(g), image_(std::move(image)), fill_(std::move(fill)), c_(c), h_(h) {}
    Track make() const override {
        const long track_bytes = static_cast<long>(g_.sectors) * sector_bytes(g_.size_code);
        const long at = (c_ * g_.heads + h_) * track_bytes;
        if (at + track_bytes > static_cast<long>(image_->size())) return fill_->make(c_, h_);
        return standard_track(g_, c_, h_, image_->data() + at);
    }
    bool remakes_cheaply() const override { return true; }
    bool speed(int* rate_kbps, int* rpm) const override {
        *rate_kbps = g_.rate_kbps;
        *rpm = g_.rpm;
        return true;
    }

private:
    const StandardGeometry& g_;
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
    std::shared_ptr<const FillTracks> fill_;
    int c_, h_;
};


}  // namespace

// The same disk standard_disk() lays out, with every track made on first use.
Disk lazy_standard_disk(const StandardGeometry& g, std::vector<std::uint8_t> img) {
    auto image = std::make_shared<const std::vector<std::uint8_t>>(std::move(img));
    auto fill = std::make_shared<const FillTracks>(g);
    Disk d;
    d.heads = g.heads;
    d.cylinders = g.cylinders;
    d.wide_tracks = g.cylinders == 40;
    for (int c = 0; c < g.cylinders; ++c)
        for (int h = 0; h < g.heads; ++h) d.set_pending(c, h, std::make_shared<BuiltinTrack>(g, image, fill, c, h));
    return d;
}

std::vector<std::uint8_t> empty_fat12_image(const std::string& geometry, bool leading_tracks_only) {
    const StandardGeometry* g = geometry_by_name(geometry);
    const FatLayout* l = nullptr;
    for (const FatLayout& f : LAYOUTS)
        if (geometry == f.geometry) l = &f;
    if (!g || !l) return {};
    const int total = static_cast<int>(g->image_bytes / 512);
    const int root_sectors = l->root_entries * 32 / 512;
    const int system_sectors = 1 + 2 * l->fat_sectors + root_sectors;
    long bytes = g->image_bytes;
    if (leading_tracks_only) {
        const long track_bytes = static_cast<long>(g->sectors) * 512;
        bytes = std::min(bytes, (system_sectors * 512L + track_bytes - 1) / track_bytes * track_bytes);
    }
    std::vector<std::uint8_t> img(static_cast<std::size_t>(bytes), 0xF6);
    std::memset(img.data(), 0, static_cast<std::size_t>(system_sectors) * 512);

    std::uint8_t* b = img.data();
    b[0] = 0xEB;  // JMP SHORT to the boot code, NOP
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, "DISKLENS", 8);
    put16(b + 11, 512);
    b[13] = static_cast<std::uint8_t>(l->sectors_per_cluster);
    put16(b + 14, 1);  // reserved sectors: the boot sector
    b[16] = 2;         // FATs
    put16(b + 17, l->root_entries);
    put16(b + 19, total);
    b[21] = l->media;
    put16(b + 22, l->fat_sectors);
    put16(b + 24, g->sectors);
    put16(b + 26, g->heads);
    put32(b + 28, 0);  // hidden sectors
    put32(b + 32, 0);  // large sector count (unused below 32 MB)
    b[36] = 0x00;      // drive number
    b[38] = 0x29;      // extended boot signature
    put32(b + 39, 0x19650C22u);  // volume serial: fixed, so every run is the same
    std::memcpy(b + 43, "NO NAME    ", 11);
    std::memcpy(b + 54, "FAT12   ", 8);
    // Boot code at 3Eh: print the message through INT 10h AH=0Eh, then wait for a key and
    // reboot through INT 19h.
    static const std::uint8_t CODE[] = {
        0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB,  // cli; ds=ss=0; sp
        0xBE, 0x60, 0x7C,                                                  // mov si, message
        0xAC, 0x08, 0xC0, 0x74, 0x09, 0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10,
        0xEB, 0xF2,                                                        // print loop
        0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19,                                // key; reboot
    };
    std::memcpy(b + 0x3E, CODE, sizeof CODE);
    static const char MESSAGE[] = "\r\nNon-system disk. Press a key to restart.\r\n";
    std::memcpy(b + 0x60, MESSAGE, sizeof MESSAGE);
    b[510] = 0x55;
    b[511] = 0xAA;
    for (int f = 0; f < 2; ++f) {
        std::uint8_t* fat = b + (1 + f * l->fat_sectors) * 512;
        fat[0] = l->media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
    }
    return img;
}

std::unique_ptr<Disk> make_builtin_disk(const std::string& name, std::string* error) {
    if (name == "k4") return std::make_unique<Disk>(make_builtin_k4_disk());
    for (const FatLayout& l : LAYOUTS) {
        if (name != l.builtin) continue;
        std::vector<std::uint8_t> img = empty_fat12_image(l.geometry, true);
        auto disk = std::make_unique<Disk>(lazy_standard_disk(*geometry_by_name(l.geometry), std::move(img)));
        disk->changed = false;
        return disk;
    }
    if (error) *error = "builtin:" + name + " is not a built-in diskette (360, 720, 1200, 1440, 2880, k4)";
    return nullptr;
}

}  // namespace pc
