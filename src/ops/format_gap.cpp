// GAP3 and the first-use sector count of the track format, as pure functions.
//
// Decisions taken here (the dialog leaves them open):
// - A 1.44 MB drive (type 4) at 1 Mbit/s is offered 36 sectors, like a 2.88 MB drive: the
//   capacity table gives both the same 25000-byte track, and 36 sectors of 512 bytes are
//   the layout that fills it (GAP3 115).
// - A drive type outside 1-6 is computed with the row of types 1 and 3, the smallest
//   tracks, so that the GAP3 proposed never overfills the track.
// - With 0 sectors the whole track is gap: GAP3 is the largest value, 255, without warning.
// - Size codes above 16 (sectors of 8 MB and more) are computed in 64 bits; they never fit
//   a track, so GAP3 is 1 with the warning.
#include "ops/format_gap.h"

#include <cstdint>

namespace {

// Bytes per MFM track, by drive type row and data-rate code (500k, 300k, 250k, 1M).
constexpr int CAPACITY_360_720[4] = {6250, 7500, 6250, 6250};
constexpr int CAPACITY_1200[4] = {10416, 6250, 5208, 6250};
constexpr int CAPACITY_1440_2880[4] = {12500, 7500, 6250, 25000};

// Sectors offered at the first use, by rate code, for the drive types that have a row.
constexpr int FIRST_USE_1200[4] = {15, 9, 9, 9};
constexpr int FIRST_USE_1440[4] = {18, 9, 9, 36};
constexpr int FIRST_USE_2880[4] = {18, 9, 9, 36};
constexpr int FIRST_USE_OTHER = 9;

constexpr int ID_GAP_MFM = 62;  // sync, ID, CRC, gap 2, sync and data mark of one sector
constexpr int ID_GAP_FM = 31;
constexpr int TRACK_OVERHEAD = 178;  // gap 4a, index mark, gap 1 and slack before the index

}  // namespace

int track_capacity_bytes(int drive_type, int rate_code) {
    int rate = rate_code & 3;
    switch (drive_type) {
    case 2: return CAPACITY_1200[rate];
    case 4:
    case 5:
    case 6: return CAPACITY_1440_2880[rate];
    default: return CAPACITY_360_720[rate];
    }
}

int first_use_sectors(int bios_type, int rate_code, int mfm, int* drive_type) {
    int rate = rate_code & 3;
    int sectors = FIRST_USE_OTHER;
    switch (bios_type) {
    case 2: sectors = FIRST_USE_1200[rate]; break;
    case 4: sectors = FIRST_USE_1440[rate]; break;
    case 5: sectors = FIRST_USE_2880[rate]; break;
    default: *drive_type = 1; break;
    }
    return mfm ? sectors : sectors / 2;
}

int compute_gap3(int drive_type, int rate_code, int mfm, int size_code, int sectors,
                 int* too_many) {
    *too_many = 0;
    if (sectors <= 0) return 255;
    std::int64_t capacity = track_capacity_bytes(drive_type, rate_code);
    std::int64_t per_sector_gap = ID_GAP_MFM;
    if (!mfm) {
        capacity /= 2;
        per_sector_gap = ID_GAP_FM;
    }
    int shift = size_code < 0 ? 0 : (size_code > 40 ? 40 : size_code);
    std::int64_t length = std::int64_t{128} << shift;
    std::int64_t gap = (capacity - sectors * (length + per_sector_gap) - TRACK_OVERHEAD) / sectors;
    if (gap > 255) return 255;
    if (gap < 1) {
        *too_many = 1;
        return 1;
    }
    return static_cast<int>(gap);
}
