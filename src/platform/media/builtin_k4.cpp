// The built-in K4 diskette (builtin:k4): a 3.5-inch high-density diskette in the K4
// high-capacity layout, 82 cylinders of 2 x 21 sectors of 512 bytes (3444 sectors, 1722 KB)
// at 500 kbit/s, holding an empty FAT12 volume whose boot sector carries the K4
// identification (docs/k4.md): disk type text, release, the recorded date and time of
// formatting and the mark that the K4 resident driver checks.
#include "platform/media/builtin_k4.h"

#include <cstring>
#include <vector>

#include "platform/media/standard_layouts.h"

namespace pc {

namespace {

// 21 sectors leave gaps of 12 bytes, so they lie every second slot with a skew of 3 from one
// cylinder to the next, giving a sequential reader time to move on.
const StandardGeometry K4_GEOMETRY = {"K4 1722K", 82L * 2 * 21 * 512, 82, 2, 21, 2, 500, 300,
                                      0x0C, 0x1C, 2, 3};

constexpr int SECTOR = 512;
constexpr int TOTAL_SECTORS = 82 * 2 * 21;
constexpr int FAT_SECTORS = 11;
constexpr int ROOT_ENTRIES = 224;
constexpr std::uint8_t MEDIA_BYTE = 0xF0;

// Formatted on 17 April 1996 at 14:32:08, in the DOS packed forms.
constexpr std::uint16_t FORMAT_DATE = ((1996 - 1980) << 9) | (4 << 5) | 17;
constexpr std::uint16_t FORMAT_TIME = (14 << 11) | (32 << 5) | (8 / 2);
constexpr std::uint8_t FORMAT_RELEASE = 3;

void put16(std::uint8_t* p, int off, std::uint16_t v) {
    p[off] = static_cast<std::uint8_t>(v);
    p[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

void write_boot_sector(std::uint8_t* b) {
    b[0] = 0xEB;  // a short jump over the parameters to the halt loop at 50h
    b[1] = 0x4E;
    b[2] = 0x90;
    std::memcpy(b + 0x03, "K4HD1722", 8);
    put16(b, 0x0B, SECTOR);
    b[0x0D] = 1;  // sectors per cluster
    put16(b, 0x0E, 1);  // reserved sectors
    b[0x10] = 2;  // FATs
    put16(b, 0x11, ROOT_ENTRIES);
    put16(b, 0x13, TOTAL_SECTORS);
    b[0x15] = MEDIA_BYTE;
    put16(b, 0x16, FAT_SECTORS);
    put16(b, 0x18, 21);  // sectors per track
    put16(b, 0x1A, 2);   // heads
    b[0x24] = 0x00;      // drive number
    b[0x26] = 0x29;      // extended parameters follow
    put16(b, 0x27, 0x1722);
    put16(b, 0x29, 0x04D6);
    std::memcpy(b + 0x2B, "K4 DISK    ", 11);
    std::memcpy(b + 0x36, "FAT12   ", 8);

    // The K4 identification record.
    b[0x3E] = 0x01;  // date and time of formatting recorded
    b[0x40] = FORMAT_RELEASE;
    std::memcpy(b + 0x44, "K4ID", 4);
    put16(b, 0x48, static_cast<std::uint16_t>(~TOTAL_SECTORS));
    put16(b, 0x4A, static_cast<std::uint16_t>(~SECTOR));
    put16(b, 0x4C, FORMAT_DATE);
    put16(b, 0x4E, FORMAT_TIME);

    b[0x50] = 0xFA;  // cli
    b[0x51] = 0xF4;  // hlt
    b[0x52] = 0xEB;  // jmp back to the hlt
    b[0x53] = 0xFD;
    b[0x1FE] = 0x55;
    b[0x1FF] = 0xAA;
}

}  // namespace

Disk make_builtin_k4_disk() {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(K4_GEOMETRY.image_bytes), 0xF6);
    std::uint8_t* p = image.data();
    std::memset(p, 0, SECTOR);
    write_boot_sector(p);
    // Both FATs and the root directory empty.
    std::memset(p + SECTOR, 0, static_cast<std::size_t>((2 * FAT_SECTORS + ROOT_ENTRIES * 32 / SECTOR) * SECTOR));
    for (int f = 0; f < 2; ++f) {
        std::uint8_t* fat = p + SECTOR * (1 + f * FAT_SECTORS);
        fat[0] = MEDIA_BYTE;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
    }
    return standard_disk(K4_GEOMETRY, p);
}

}  // namespace pc
