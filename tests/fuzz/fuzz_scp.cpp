// libFuzzer target: the SCP reader, the report of every revolution, and the SCP writer
// and the other formats on whatever it accepts.
#include "fuzz_common.h"
#include "platform/flux/flux_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    std::string error, out;
    std::unique_ptr<pc::Disk> d = pc::scp_load(content, &error);
    if (d) {
        (void)pc::describe_flux_disk(*d);
        if (pc::scp_write(*d, &out, &error)) (void)pc::scp_load(out, &error);
    }
    return pc::fuzz::exercise(data, size, pc::scp_load);
}
