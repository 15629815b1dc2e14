// libFuzzer target: one KryoFlux stream file as the only track of a disk, its report and
// the SCP writer on every input; on one input in EXERCISE_SAMPLE (chosen by content, so
// that a finding replays) also every other format's judgement, writer and reader
// (fuzz_common.h).
#include "flux_sample.h"
#include "fuzz_common.h"
#include "platform/formats/kryoflux.h"
#include "platform/formats/scp.h"
#include "platform/report/flux_text.h"

namespace {

std::unique_ptr<pc::Disk> load_stream(const std::string& content, std::string* error) {
    (void)pc::kryoflux_identify(content);
    auto flux = std::make_shared<pc::FluxDisk>();
    flux->source = pc::FluxSource::KRYOFLUX;
    if (!pc::kryoflux_parse(content, &flux->tracks[0], &flux->sample_hz, nullptr, &flux->notes, error))
        return nullptr;
    auto disk = std::make_unique<pc::Disk>();
    pc::flux_attach(disk.get(), flux);
    (void)pc::describe_flux_disk(*disk);
    std::string out;
    (void)pc::scp_save(*disk, &out, error);
    return disk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pc::fuzz::exercise_flux(data, size, load_stream);
}
