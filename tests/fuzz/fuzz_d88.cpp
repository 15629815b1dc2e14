// libFuzzer target: the D88 reader, and the writers on what it accepts.
#include "fuzz_common.h"
#include "platform/formats/d88.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pc::fuzz::exercise(data, size, pc::d88_load);
}
