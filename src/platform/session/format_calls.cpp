// The session's calls into the image formats (see format_calls.h): each a question to the
// format registry.
#include "platform/session/format_calls.h"

#include "platform/flux/flux.h"
#include "platform/formats/bounded_input.h"
#include "platform/formats/kryoflux.h"
#include "platform/formats/registry.h"

namespace pc {

const char* format_name_of(ImageFormat f) { return image_format_name(f); }

ImageFormat format_of_name(const std::string& path) { return format_from_extension(path); }

std::string known_extensions() { return known_image_extensions(); }

// The registry entry's save function doubles as the flag, so a format is writable exactly when
// that pointer is not null.
bool format_written(ImageFormat f) { return format_of(f).save != nullptr; }

Capacity capacity_of(ImageFormat f, const Disk& disk) { return judge_capacity(f, disk); }

std::string sectors_only_line(ImageFormat f, const Capacity& cap) { return not_kept_line(f, cap); }

bool encode_disk(const Disk& disk, ImageFormat f, std::string* content, std::string* error) {
    return encode_image(disk, f, content, error);
}

std::unique_ptr<Disk> decode_disk(const std::string& path, const std::string& content, ImageFormat* f,
                                  std::string* error) {
    return decode_image(path, content, f, error);
}

ImageFormat lossless_fallback_format(const Disk& disk) {
    // Candidates are tried in the registry's order and the first that holds the disk wins, so the
    // order decides wherever several could hold it.
    for (ImageFormat candidate : lossless_fallback_order(disk))
        if (format_holds(candidate, disk, nullptr)) return candidate;
    // Reached when no candidate holds the disk, so a caller must test for UNKNOWN before it
    // encodes anything.
    return ImageFormat::UNKNOWN;
}

std::size_t largest_image_read() { return any_image_size_cap(); }

bool is_stream_set_folder(const std::string& path) { return is_kryoflux_folder(path); }

std::string stream_set_stem(const std::string& path) { return kryoflux_set_stem(path); }

bool from_stream_set(const Disk& disk) {
    // The pointer is tested before the source is read: a disk for which flux_of gives null is
    // answered false, and so is a flux disk from another source.
    const FluxDisk* flux = flux_of(disk);
    return flux && flux->source == FluxSource::KRYOFLUX;
}

void keep_blocks_of_load(const Disk& disk, ImageFormat f) { keep_from_load(disk, f); }

}  // namespace pc
