// What the flux capture targets do with an input. A capture of a few kilobytes stands for
// whole revolutions (100 000 cells and more each): the reader, the report and the SCP
// writer take it once, but the round trips of fuzz_common.h take it through every other
// format's capacity judgement, writer and reader, several times the cost of the rest. So
// those run on one input in EXERCISE_SAMPLE, chosen by a hash of the input so that a
// finding replays, and the reader's own paths get the fuzzer's runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_common.h"

namespace pc::fuzz {

constexpr std::uint32_t EXERCISE_SAMPLE = 32;

inline int exercise_flux(const std::uint8_t* data, std::size_t size, Loader load) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    if (content_hash(content) % EXERCISE_SAMPLE == 0) return exercise(data, size, load);
    std::string error;
    (void)load(content, &error);
    return 0;
}

}  // namespace pc::fuzz
