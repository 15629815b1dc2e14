// The session's calls into the image formats (see format_calls.h).
#include "platform/session/format_calls.h"

#include "platform/flux/flux.h"
#include "platform/flux/flux_files.h"
#include "platform/media/bounded_input.h"
#include "platform/media/image_hfe.h"
#include "platform/media/image_mfi.h"

namespace pc {

const char* format_name_of(ImageFormat f) { return image_format_name(f); }

ImageFormat format_of_name(const std::string& path) { return format_from_extension(path); }

std::string known_extensions() { return known_image_extensions(); }

bool format_written(ImageFormat f) { return f != ImageFormat::UNKNOWN && f != ImageFormat::KRYOFLUX; }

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
    if (disk.flux) return ImageFormat::SCP;
    if (hfe_can_hold(disk, nullptr)) return ImageFormat::HFE;
    if (mfi_can_hold(disk, nullptr)) return ImageFormat::MFI;
    return ImageFormat::UNKNOWN;
}

std::string recovery_extension(ImageFormat f) {
    switch (f) {
    case ImageFormat::HFE: return ".hfe";
    case ImageFormat::MFI: return ".mfi";
    case ImageFormat::IMD: return ".imd";
    case ImageFormat::DMK: return ".dmk";
    case ImageFormat::SCP: return ".scp";
    case ImageFormat::KRYOFLUX: return ".scp";  // a stream set's disk is written as SCP
    default: return ".img";
    }
}

std::size_t largest_image_read() { return any_image_size_cap(); }

bool is_stream_set_folder(const std::string& path) { return is_kryoflux_folder(path); }

std::string stream_set_stem(const std::string& path) { return kryoflux_set_stem(path); }

bool from_stream_set(const Disk& disk) { return disk.flux && disk.flux->source == FluxSource::KRYOFLUX; }

}  // namespace pc
