// libFuzzer target: the DMK reader, and the writers on what it accepts.
#include "fuzz_common.h"
#include "platform/formats/dmk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pc::fuzz::exercise(data, size, pc::dmk_load);
}
