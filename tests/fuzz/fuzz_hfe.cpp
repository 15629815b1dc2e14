// libFuzzer target: the HFE reader, and the writer and report on whatever it accepts.
#include "fuzz_common.h"
#include "platform/formats/hfe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pc::fuzz::exercise(data, size, pc::hfe_load);
}
