// GAP3 and the first-use sector count of the track format.
#include <gtest/gtest.h>

#include "ops/format_gap.h"

namespace {

struct GapCase {
    int drive_type, rate, mfm, size_code, sectors;
    int gap3, too_many;
};

TEST(FormatGap, ComputedFromCapacityTable) {
    const GapCase cases[] = {
        {4, 0, 1, 2, 18, 110, 0},      // 1.44 MB standard
        {2, 0, 1, 2, 15, 108, 0},      // 1.2 MB standard
        {5, 3, 1, 2, 36, 115, 0},      // 2.88 MB standard
        {1, 2, 1, 2, 9, 100, 0},       // 360 KB
        {3, 2, 1, 2, 9, 100, 0},       // 720 KB
        {4, 0, 0, 2, 9, 131, 0},       // FM halves the track and the gap constant
        {4, 0, 1, 2, 21, 12, 0},
        {4, 0, 1, 2, 22, 1, 1},        // quotient -3: does not fit
        {4, 2, 0, 8, 192, 1, 1},       // quotient -32783, clamped as a 32-bit value
        {4, 0, 1, 0, 1, 255, 0},       // one short sector: quotient far above 255
        {4, 0, 1, 2, 0, 255, 0},       // no sectors: the whole track is gap
        {4, 0, 1, 99, 1, 1, 1},        // size codes beyond any track
        {6, 3, 1, 2, 36, 115, 0},      // type 6 has the type 5 row
        {0, 0, 1, 2, 9, 100, 0},       // no row of its own: the smallest tracks
        {9, 1, 1, 2, 9, 239, 0},
    };
    for (const GapCase& c : cases) {
        int too_many = -1;
        EXPECT_EQ(compute_gap3(c.drive_type, c.rate, c.mfm, c.size_code, c.sectors, &too_many), c.gap3)
            << "type " << c.drive_type << " rate " << c.rate << " mfm " << c.mfm << " N "
            << c.size_code << " S " << c.sectors;
        EXPECT_EQ(too_many, c.too_many) << "type " << c.drive_type << " S " << c.sectors;
    }
}

TEST(FormatGap, FirstUseSectors) {
    struct Case {
        int bios_type, rate, mfm, sectors, drive_type_after;
    };
    const Case cases[] = {
        {4, 0, 1, 18, 4}, {4, 0, 0, 9, 4},  {4, 1, 1, 9, 4},   {4, 3, 1, 36, 4},
        {4, 3, 0, 18, 4}, {2, 0, 1, 15, 4}, {2, 0, 0, 7, 4},   {2, 2, 1, 9, 4},
        {5, 3, 1, 36, 4}, {5, 0, 1, 18, 4}, {1, 0, 1, 9, 1},   {3, 2, 0, 4, 1},
        {-1, 0, 1, 9, 1}, {6, 3, 1, 9, 1},  {0, 0, 1, 9, 1},
    };
    for (const Case& c : cases) {
        int drive_type = 4;
        EXPECT_EQ(first_use_sectors(c.bios_type, c.rate, c.mfm, &drive_type), c.sectors)
            << "type " << c.bios_type << " rate " << c.rate << " mfm " << c.mfm;
        EXPECT_EQ(drive_type, c.drive_type_after) << "type " << c.bios_type;
    }
}

}  // namespace
