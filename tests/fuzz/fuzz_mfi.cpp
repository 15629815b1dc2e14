// libFuzzer target: the MFI reader (zlib-compressed flux), and the writers on what it accepts.
#include "fuzz_common.h"
#include "platform/formats/mfi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pc::fuzz::exercise(data, size, pc::mfi_load);
}
