// The lossless file beside an image; see lossless_fallback.h.
#include "platform/media/lossless_fallback.h"

#include <mutex>
#include <set>
#include <sys/stat.h>

#include "platform/flux/flux.h"
#include "platform/formats/capacity.h"
#include "platform/formats/kryoflux.h"
#include "platform/formats/registry.h"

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
    // The first format of the registry's order that holds the disk.
    ImageFormat f = ImageFormat::UNKNOWN;
    for (ImageFormat candidate : lossless_fallback_order(disk))
        if (format_holds(candidate, disk, nullptr)) {
            f = candidate;
            break;
        }
    if (format) *format = f;
    if (f == ImageFormat::UNKNOWN) return {};
    const std::string ext = recovery_extension(f);
    std::string stem = without_extension(path);
    const FluxDisk* flux = flux_of(disk);
    if (flux && flux->source == FluxSource::KRYOFLUX) stem = kryoflux_set_stem(path);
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
