// The lossless file beside an image; see lossless_fallback.h.
#include "platform/media/lossless_fallback.h"

#include <mutex>
#include <set>
#include <sys/stat.h>

#include "platform/flux/flux.h"
#include "platform/flux/flux_files.h"
#include "platform/media/image_hfe.h"
#include "platform/media/image_mfi.h"

namespace pc {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string without_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path;
    return path.substr(0, dot);
}

}  // namespace

std::string lossless_fallback_path(const std::string& path, const Disk& disk, ImageFormat* format) {
    // Files this process chose before: saving to them again only brings them up to date.
    static std::mutex lock;
    static std::set<std::string> ours;
    // A flux capture keeps its revolutions only in SCP.
    const ImageFormat f = disk.flux                     ? ImageFormat::SCP
                          : hfe_can_hold(disk, nullptr) ? ImageFormat::HFE
                          : mfi_can_hold(disk, nullptr) ? ImageFormat::MFI
                                                        : ImageFormat::UNKNOWN;
    if (format) *format = f;
    if (f == ImageFormat::UNKNOWN) return {};
    const std::string ext = f == ImageFormat::HFE ? ".hfe" : f == ImageFormat::SCP ? ".scp" : ".mfi";
    std::string stem = without_extension(path);
    if (disk.flux && disk.flux->source == FluxSource::KRYOFLUX) stem = kryoflux_set_stem(path);
    std::lock_guard<std::mutex> g(lock);
    for (int n = 1; n < 100; ++n) {
        std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        if (candidate == path) continue;
        if (ours.count(candidate) || !exists(candidate)) {
            ours.insert(candidate);
            return candidate;
        }
    }
    if (format) *format = ImageFormat::UNKNOWN;
    return {};
}

}  // namespace pc
