// libFuzzer target: the TD0 (with its decompression) reader, and the writers on what it accepts.
#include "fuzz_common.h"
#include "platform/formats/td0.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pc::fuzz::exercise(data, size, pc::td0_load);
}
