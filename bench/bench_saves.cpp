// One save of a 1.44 MB flux image after one track changed, and opening one: the costs a
// user waits for after each changing command and at start, without the program around them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "platform/formats/image_file.h"
#include "platform/media/standard_layouts.h"
#include "platform/session/save_image.h"

namespace {

std::string shm_path(const char* name) {
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/disklens-bench-" +
           std::to_string(getpid()) + name;
}

void save_after_one_track_changed(benchmark::State& state, pc::ImageFormat format, const char* ext) {
    const std::string path = shm_path(ext);
    pc::Disk disk = pc::standard_disk(*pc::geometry_by_name("1.44M"), nullptr);
    std::string error;
    pc::save_image(disk, path, format, &error);  // the first save encodes every track
    int round = 0;
    for (auto _ : state) {
        pc::Track& t = disk.track(round % 80, 0);
        t.bytes[1000] = static_cast<std::uint8_t>(t.bytes[1000] + 1);  // as a write would
        if (!pc::save_image(disk, path, format, &error)) state.SkipWithError(error.c_str());
        ++round;
    }
    unlink(path.c_str());
}

void open_image(benchmark::State& state, pc::ImageFormat format, const char* ext) {
    const std::string path = shm_path(ext);
    pc::Disk disk = pc::standard_disk(*pc::geometry_by_name("1.44M"), nullptr);
    std::string error;
    pc::save_image(disk, path, format, &error);
    for (auto _ : state) benchmark::DoNotOptimize(pc::load_image(path, nullptr, &error));
    unlink(path.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(save_after_one_track_changed, mfi, pc::ImageFormat::MFI, ".mfi")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_after_one_track_changed, hfe, pc::ImageFormat::HFE, ".hfe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_image, mfi, pc::ImageFormat::MFI, ".mfi")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_image, hfe, pc::ImageFormat::HFE, ".hfe")->Unit(benchmark::kMillisecond);
