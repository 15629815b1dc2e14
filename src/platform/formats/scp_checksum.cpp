// The SCP header's checksum; see scp_checksum.h.
#include "platform/formats/scp_checksum.h"

#include <cstring>

namespace pc {

std::uint32_t scp_byte_sum(const std::string& s, std::size_t from) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    std::uint32_t sum = 0;
    std::size_t i = from;
    // Eight bytes a load, summed in four 16-bit lanes (each takes at most 510 a load, so
    // 128 loads fit) and the lanes added up after every 128.
    constexpr std::uint64_t LANES = 0x00FF00FF00FF00FFULL;
    while (i + 8 <= s.size()) {
        std::uint64_t lanes = 0;
        for (int k = 0; k < 128 && i + 8 <= s.size(); ++k, i += 8) {
            std::uint64_t x;
            std::memcpy(&x, p + i, 8);
            lanes += (x & LANES) + (x >> 8 & LANES);
        }
        sum += static_cast<std::uint32_t>((lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) + (lanes >> 32 & 0xFFFF) + (lanes >> 48));
    }
    for (; i < s.size(); ++i) sum += p[i];
    return sum;
}

}  // namespace pc
