// Sizes, counts and checksums shared by the read, raw track and write commands.
#include "ops/sector_math.h"

unsigned sector_bytes(int size_code, int data_length) {
    if (size_code == 0) return static_cast<unsigned>(data_length);
    if (size_code >= 1 && size_code <= 8) return 128u << size_code;
    return LARGEST_RUN_BYTES;
}

int corrected_count(int count, unsigned sector_bytes) {
    if (count == 0) return 1;
    int limit = static_cast<int>(LARGEST_RUN_BYTES / sector_bytes);
    return count > limit ? limit : count;
}

int count_default(unsigned buffer_size, unsigned sector_bytes) {
    unsigned count = buffer_size / sector_bytes;
    if (count == 0) return 1;
    return count > 999 ? 999 : static_cast<int>(count);
}

int raw_track_size_code(int drive_type, int rate_code) {
    if (rate_code < 0 || rate_code > 3) return 6;
    // Rows: 1.2 MB (type 2), 1.44 MB (type 4), 2.88 MB (type 5). A 1.44 MB drive set to
    // 1 Mbit/s gets 8 like the 2.88 MB drive: a track at that rate holds about 25000 bytes,
    // so only the full 32768-byte buffer reaches past its last sector.
    static const int by_type[3][4] = {
        {7, 6, 6, 6},
        {7, 6, 6, 8},
        {7, 6, 6, 8},
    };
    switch (drive_type) {
    case 2: return by_type[0][rate_code];
    case 4: return by_type[1][rate_code];
    case 5: return by_type[2][rate_code];
    default: return 6;
    }
}

int cut_count_default(int drive_type, int rate_code) {
    if (drive_type == 2 && rate_code == 0) return 10240;
    if (drive_type == 4) {
        if (rate_code == 0) return 12314;
        if (rate_code == 1) return 7344;
        if (rate_code == 3) return 24626;
    }
    return 6098;
}

std::uint16_t k4fmt_checksum(const std::uint8_t* data, int n) {
    std::uint16_t sum = 0;
    for (int i = 0; i < n; i += 2) {
        unsigned low = data[i];
        unsigned high = i + 1 < n ? data[i + 1] : 0;
        sum = static_cast<std::uint16_t>(sum + (low | (high << 8)));
    }
    return static_cast<std::uint16_t>(~sum);
}
