// The lossless file beside an image; see lossless_fallback.h.
#include "platform/session/lossless_fallback.h"

#include "platform/session/format_calls.h"

namespace pc {

namespace {

std::string without_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // Only a dot inside the last component, and not as its first character, starts an extension.
    // With no slash, npos + 1 wraps to 0, so ".hfe" stays whole, as does "a.d/disk"; "a.d/x.img"
    // gives "a.d/x".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path;
    return path.substr(0, dot);
}

}  // namespace

std::string beside_stem(const std::string& path, const Disk& disk) {
    return from_stream_set(disk) || is_stream_set_folder(path) ? stream_set_stem(path) : without_extension(path);
}

std::string beside_extension(ImageFormat f) { return recovery_extension(f); }

}  // namespace pc
