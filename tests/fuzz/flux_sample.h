// What the flux capture targets do with an input. A capture of a few kilobytes stands for
// whole revolutions (100 000 cells and more each): the reader, the report and the SCP
// writer take it once, but the round trips of fuzz_common.h take it through every other
// format's capacity judgement, writer and reader, several times the cost of the rest. So
// those run on one input in EXERCISE_SAMPLE, chosen by a hash of the input so that a
// finding replays, and the reader's own paths get the fuzzer's runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_common.h"

namespace pc::fuzz {

constexpr std::uint32_t EXERCISE_SAMPLE = 32;

// A hash of the input that picks the sample, eight bytes at a time (content_hash takes one:
// on every input of these targets that showed).
BULK_LOOP inline std::uint64_t sample_hash(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        h = (h ^ x) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
    h ^= h >> 33;  // the low bits pick: mix the high ones down
    h *= 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 33);
}

inline int exercise_flux(const std::uint8_t* data, std::size_t size, Loader load) {
    if (sample_hash(data, size) % EXERCISE_SAMPLE == 0) return exercise(data, size, load);
    const std::string content(reinterpret_cast<const char*>(data), size);
    std::string error;
    (void)load(content, &error);
    return 0;
}

}  // namespace pc::fuzz
