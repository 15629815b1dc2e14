// Building tracks as a controller's FORMAT writes them, and finding on a track what a
// controller would find there.
//
// A built track follows the standard layout index to index: gap 4a, sync, index mark, gap 1,
// then per sector sync, ID address mark, C H R N, CRC, gap 2, sync, data (or deleted data)
// mark, data, CRC, gap 3, and gap 4b up to the length one revolution holds. Sectors that do
// not fit are cut at the index, as a real format is. The scanner walks a track once and
// lists every ID with the data field that follows it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/track.h"

namespace pc {

constexpr std::uint8_t MARK_INDEX = 0xFC;
constexpr std::uint8_t MARK_ID = 0xFE;
constexpr std::uint8_t MARK_DATA = 0xFB;
constexpr std::uint8_t MARK_DELETED = 0xF8;
constexpr std::uint8_t MFM_SYNC_A1 = 0xA1;  // written with a missing clock bit
constexpr std::uint8_t MFM_SYNC_C2 = 0xC2;  // likewise, before the index mark

// Bytes of a sector of size code `n`: 128 << n, up to 32768 for code 8 (the largest field
// a PC transfer can take); higher codes count as 8.
inline int sector_bytes(int n) { return 128 << (n > 8 ? 8 : (n < 0 ? 0 : n)); }

// Gap and sync lengths a controller writes in conventional recording (FM in brackets): gap
// 4a 80 [40], sync 12 [6], gap 1 50 [26], gap 2 22 [11], gap byte 4Eh [FFh], at every rate.
// The standard layouts of image files have their own rules (standard_gaps()).
struct TrackGaps {
    int gap4a = 80;
    int sync = 12;
    int gap1 = 50;
    int gap2 = 22;
    int gap3 = 84;
    std::uint8_t gap_byte = 0x4E;
    bool index_mark = true;
};
TrackGaps controller_gaps(Encoding enc, int rate_kbps, int gap3);

struct SectorLayout {
    std::uint8_t c = 0, h = 0, r = 1, n = 2;
    bool deleted = false;
    bool id_crc_ok = true;
    bool has_data = true;
    bool data_crc_ok = true;
    std::vector<std::uint8_t> data;  // sector_bytes(n) bytes; shorter is padded with `fill`
};

struct TrackLayout {
    int rate_kbps = 500;
    int rpm = 300;
    Encoding encoding = Encoding::MFM;
    TrackGaps gaps;
    std::uint8_t fill = 0xF6;
    std::vector<SectorLayout> sectors;
};

// Appends encoded bytes to a track, computing CRCs as the controller does. Used by the track
// builder and by the controller's own writes.
class TrackWriter {
public:
    explicit TrackWriter(Encoding enc) : enc_(enc) {}
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> marks;

    void put(std::uint8_t v, int count = 1);
    // Sync marks and the address mark byte; starts the CRC over them.
    void address_mark(std::uint8_t mark);
    void field(const std::uint8_t* p, int n);  // bytes covered by the running CRC
    void crc(bool good = true);                // the two CRC bytes (inverted when not good)
    std::uint16_t running_crc() const { return crc_; }

private:
    Encoding enc_;
    std::uint16_t crc_ = 0xFFFF;
};

// The whole track, cut or padded with the gap byte to track_length_bytes().
Track build_track(const TrackLayout& layout);

// --- finding marks --------------------------------------------------------------------

enum class MarkKind : std::uint8_t { NONE, INDEX, ID, DATA, DELETED };

// The address mark that starts at byte `pos` (its first sync byte in MFM, the mark itself
// in FM); `length` gets the bytes it takes up to and including the mark byte (4 or 1).
// Positions wrap around the index.
MarkKind mark_at(const Track& t, int pos, int* length);

// The data mark must begin this many bytes at most after the end of its ID's CRC.
int data_mark_window(Encoding enc);

struct TrackRecord {
    int id_pos = 0;  // first byte of the ID's mark
    std::uint8_t c = 0, h = 0, r = 0, n = 0;
    bool id_crc_ok = false;
    bool has_data = false;
    bool deleted = false;
    bool data_crc_ok = false;
    int data_pos = 0;  // first data byte
    std::vector<std::uint8_t> data;
};

// Every ID on the track in order from the index, each with its data field.
std::vector<TrackRecord> scan_track(const Track& t);

// True when a controller at `rate_kbps` and `enc` in a drive turning at `rpm` can read `t`.
inline bool track_readable(const Track& t, int rate_kbps, Encoding enc, int drive_rpm) {
    return !t.empty() && t.encoding == enc &&
           t.bits_per_revolution() == 60000L * rate_kbps / drive_rpm;
}

}  // namespace pc
