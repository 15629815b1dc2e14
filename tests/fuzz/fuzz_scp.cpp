// libFuzzer target: the SCP reader, the report of every revolution and the SCP writer on
// every input; on one input in EXERCISE_SAMPLE (chosen by content, so that a finding
// replays) also every other format's judgement, writer and reader (fuzz_common.h).
#include "flux_sample.h"
#include "fuzz_common.h"
#include "platform/formats/scp.h"
#include "platform/report/flux_text.h"

namespace {

std::unique_ptr<pc::Disk> load_and_write(const std::string& content, std::string* error) {
    std::unique_ptr<pc::Disk> d = pc::scp_load(content, error);
    if (!d) return d;
    (void)pc::describe_flux_disk(*d);
    std::string out;
    (void)pc::scp_save(*d, &out, error);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pc::fuzz::exercise_flux(data, size, load_and_write);
}
