// The registry of image formats; see registry.h.
#include "platform/formats/registry.h"

#include <algorithm>
#include <string_view>

namespace pc {

namespace {

// Stands in when a lookup finds no match, so format_of can return a reference in every case and
// the name shorthands at the end can read a member without a check.
const Format UNKNOWN_FORMAT{};

std::string lower_extension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: for "/a.b/disk" the dot is at 2 and the
    // slash at 4, so there is no extension. Otherwise the result keeps its dot, as the formats'
    // lists do.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return ext;
}

// Compares whole words of a space-separated list, so ".im" does not match ".img".
bool has_extension(const char* list, const std::string& ext) {
    if (ext.empty()) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        std::size_t sp = rest.find(' ');
        // For the last word `sp` is npos, and substr then takes all that is left.
        if (rest.substr(0, sp) == ext) return true;
        if (sp == std::string_view::npos) break;
        rest.remove_prefix(sp + 1);
    }
    return false;
}

}  // namespace

const std::vector<const Format*>& image_formats() {
    // Holds only addresses, so it can be built before the format objects themselves are
    // initialised. The order matters: the lookups below return the first match.
    static const std::vector<const Format*> all = {
        &HFE_FORMAT, &MFI_FORMAT, &IMD_FORMAT, &DMK_FORMAT, &SCP_FORMAT, &KRYOFLUX_FORMAT, &EDSK_FORMAT,
        &DSK_FORMAT, &TD0_FORMAT, &CQM_FORMAT, &D88_FORMAT, &RAW_FORMAT,
    };
    return all;
}

const Format& format_of(ImageFormat f) {
    for (const Format* format : image_formats())
        if (format->id == f) return *format;
    return UNKNOWN_FORMAT;
}

ImageFormat format_from_extension(const std::string& path) {
    const std::string ext = lower_extension(path);
    for (const Format* f : image_formats())
        if (has_extension(f->extensions, ext)) return f->id;
    return ImageFormat::UNKNOWN;
}

// Size is tried after the extension because any file of the right length passes it: a ".scp" file
// with a damaged signature is still taken for SCP, even at the size of a raw image.
ImageFormat identify_image(const std::string& path, const std::string& content) {
    for (const Format* f : image_formats())
        if (f->identify && f->identify_by != IdentifyBy::SIZE && f->identify(content)) return f->id;
    const ImageFormat by_extension = format_from_extension(path);
    if (by_extension != ImageFormat::UNKNOWN) return by_extension;
    for (const Format* f : image_formats())
        if (f->identify && f->identify_by == IdentifyBy::SIZE && f->identify(content)) return f->id;
    for (const Format* f : image_formats())
        if (f->identify_name && f->identify_name(path)) return f->id;
    return ImageFormat::UNKNOWN;
}

ImageFormat identify_image_path(const std::string& path) {
    for (const Format* f : image_formats())
        if (f->identify_path && f->identify_path(path)) return f->id;
    return ImageFormat::UNKNOWN;
}

// Skips formats identified in any other way, since `head` may be only the start of a file and its
// length says nothing.
ImageFormat identify_signature(const std::string& head) {
    for (const Format* f : image_formats())
        if (f->identify && f->identify_by == IdentifyBy::SIGNATURE && f->identify(head)) return f->id;
    return ImageFormat::UNKNOWN;
}

std::string known_image_extensions() {
    std::string out;
    // Formats with an empty list are skipped, which keeps stray spaces out; `extensions` must
    // never be null.
    for (const Format* f : image_formats())
        if (*f->extensions) out += (out.empty() ? "" : " ") + std::string(f->extensions);
    return out;
}

std::size_t largest_size_cap() {
    std::size_t cap = 0;
    for (const Format* f : image_formats()) cap = std::max(cap, f->size_cap);
    return cap;
}

// The revolution test must match both ways: SCP (rank 3, every revolution) is offered for a disk
// with captured revolutions and for no other. A rank of 0 keeps a format out, and the result may
// be empty.
std::vector<ImageFormat> lossless_fallback_order(const Disk& disk) {
    std::vector<const Format*> candidates;
    for (const Format* f : image_formats())
        if (f->fallback_rank > 0 && f->capacity.every_revolution == (disk.revolutions != nullptr))
            candidates.push_back(f);
    // Lowest rank first; the stable sort leaves equal ranks in registry order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Format* a, const Format* b) { return a->fallback_rank < b->fallback_rank; });
    std::vector<ImageFormat> out;
    for (const Format* f : candidates) out.push_back(f->id);
    return out;
}

const char* image_format_name(ImageFormat f) { return format_of(f).name; }
const char* image_kind_name(ImageFormat f) { return format_of(f).kind; }
const char* recovery_extension(ImageFormat f) { return format_of(f).recovery_extension; }

}  // namespace pc
