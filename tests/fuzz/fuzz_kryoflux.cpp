// libFuzzer target: one KryoFlux stream file as the only track of a disk, its report, and
// the SCP writer and the other formats on whatever it accepts.
#include "fuzz_common.h"
#include "platform/flux/flux_files.h"

namespace {

std::unique_ptr<pc::Disk> load_stream(const std::string& content, std::string* error) {
    (void)pc::is_kryoflux_stream(content);
    auto flux = std::make_shared<pc::FluxDisk>();
    flux->source = pc::FluxSource::KRYOFLUX;
    if (!pc::kryoflux_parse(content, &flux->tracks[0], &flux->sample_hz, nullptr, &flux->notes, error))
        return nullptr;
    auto disk = std::make_unique<pc::Disk>();
    pc::flux_attach(disk.get(), flux);
    return disk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    std::string error, out;
    std::unique_ptr<pc::Disk> d = load_stream(content, &error);
    if (d) {
        (void)pc::describe_flux_disk(*d);
        if (pc::scp_write(*d, &out, &error)) (void)pc::scp_load(out, &error);
    }
    return pc::fuzz::exercise(data, size, load_stream);
}
