// Image files: one table row per format says how it is recognised, loaded, checked and
// written; the functions here only walk the table and do the file work (reading whole,
// writing atomically).
#include "platform/media/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/flux/flux.h"
#include "platform/flux/flux_files.h"
#include "platform/media/format_capacity.h"
#include "platform/media/bounded_input.h"
#include "platform/media/file_replace.h"
#include "platform/media/image_dmk.h"
#include "platform/media/image_hfe.h"
#include "platform/media/image_imd.h"
#include "platform/media/image_mfi.h"
#include "platform/media/image_raw.h"
#include "platform/formats/cqm.h"
#include "platform/formats/d88.h"
#include "platform/formats/edsk.h"
#include "platform/formats/td0.h"

namespace pc {

namespace {

// One row of the table. A null function pointer means the format lacks that operation, so callers
// test `load` and `encode` before using them.
struct ImageCodec {
    ImageFormat format;
    const char* name;
    // An empty string, not null, stands for a format that is never chosen by extension; the code
    // below dereferences this pointer without a test.
    const char* extensions;  // space-separated, lower case, with the dot
    // Recognises the format from the content alone; raw images by their size.
    bool (*recognises)(const std::string& content);
    std::unique_ptr<Disk> (*load)(const std::string& content, std::string* error);
    bool (*can_hold)(const Disk& disk, std::string* why);
    bool (*encode)(const Disk& disk, std::string* out, std::string* error);
};

// Formats with a signature come before the raw image, which is known only by its size.
const ImageCodec CODECS[] = {
    {ImageFormat::HFE, "HFE", ".hfe", is_hfe, hfe_load, hfe_can_hold, hfe_write},
    {ImageFormat::MFI, "MFI", ".mfi", is_mfi, mfi_load, mfi_can_hold, mfi_write},
    {ImageFormat::IMD, "IMD", ".imd", is_imd, imd_load, imd_can_hold, imd_write},
    {ImageFormat::DMK, "DMK", ".dmk", is_dmk, dmk_load, dmk_can_hold, dmk_write},
    {ImageFormat::SCP, "SCP flux", ".scp", is_scp, scp_load, scp_can_hold, scp_write},
    {ImageFormat::KRYOFLUX, "KryoFlux stream", "", is_kryoflux_stream, nullptr, nullptr, nullptr},
    {ImageFormat::EDSK, "EDSK", ".edsk", is_edsk, edsk_load, edsk_can_hold, edsk_write},
    {ImageFormat::DSK, "DSK", "", is_dsk, edsk_load, dsk_can_hold, dsk_write},
    {ImageFormat::TD0, "TD0", ".td0", is_td0, td0_load, nullptr, nullptr},
    {ImageFormat::CQM, "CopyQM", ".cqm", is_cqm, cqm_load, nullptr, nullptr},
    {ImageFormat::D88, "D88", ".d88 .d77 .88d", is_d88, d88_load, d88_can_hold, d88_write},
    {ImageFormat::RAW, "raw sector image", ".img .ima .dsk .flp", raw_recognises, raw_load,
     raw_can_hold, raw_encode},
};

// UNKNOWN has no row, so it gives null, and callers must be ready for that.
const ImageCodec* codec_of(ImageFormat f) {
    for (const ImageCodec& c : CODECS)
        if (c.format == f) return &c;
    return nullptr;
}

// A dot before the last slash belongs to a folder: "/disks.old/boot" gives an empty string, while
// "/disks.old/BOOT.IMG" gives ".img". Only ASCII letters are lowered, whatever the locale.
std::string lower_extension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return ext;
}

// Compares whole entries, so ".d8" does not match ".d88". For ".d77" in ".d88 .d77 .88d" the first
// space is at 4, five characters are dropped, and the next entry matches.
bool has_extension(const char* list, const std::string& ext) {
    if (ext.empty()) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        std::size_t sp = rest.find(' ');
        std::string_view one = rest.substr(0, sp);
        if (one == ext) return true;
        if (sp == std::string_view::npos) break;
        rest.remove_prefix(sp + 1);
    }
    return false;
}

}  // namespace

const char* image_format_name(ImageFormat f) {
    const ImageCodec* c = codec_of(f);
    return c ? c->name : "unknown";
}

// The first row with the extension wins. ".dsk" therefore gives RAW, because the DSK row lists no
// extension and such files are told apart by their content.
ImageFormat format_from_extension(const std::string& path) {
    std::string ext = lower_extension(path);
    for (const ImageCodec& c : CODECS)
        if (has_extension(c.extensions, ext)) return c.format;
    return ImageFormat::UNKNOWN;
}

ImageFormat detect_image_format(const std::string& path, const std::string& content) {
    // The raw row is left out of this pass because it goes by size alone; a match there would
    // override the extension, which is tried next.
    for (const ImageCodec& c : CODECS)
        if (c.recognises && c.format != ImageFormat::RAW && c.recognises(content)) return c.format;
    // The extension comes before the raw size. A file named ".hfe" without the HFE signature goes
    // to the HFE loader and gets its error, even if its size would suit a raw image.
    ImageFormat by_ext = format_from_extension(path);
    if (by_ext != ImageFormat::UNKNOWN) return by_ext;
    return raw_recognises(content) ? ImageFormat::RAW : ImageFormat::UNKNOWN;
}

std::unique_ptr<Disk> load_image(const std::string& path, ImageFormat* format, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    // Stays empty for a stream folder, which decode_image recognises again from the path.
    std::string content;
    // A KryoFlux stream folder is a set of files, read by the stream reader itself.
    if (!is_kryoflux_folder(path) && !read_image_file(path, &content, error)) return nullptr;
    return decode_image(path, content, format, error);
}

std::unique_ptr<Disk> decode_image(const std::string& path, const std::string& content, ImageFormat* format,
                                   std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    // The folder test has to come first, since a folder arrives with empty content that says
    // nothing about the format.
    ImageFormat f = is_kryoflux_folder(path) ? ImageFormat::KRYOFLUX : detect_image_format(path, content);
    if (f == ImageFormat::KRYOFLUX) {  // the other files of the set are read by the stream reader
        // Takes the path and not `content`, because one stream file is only part of the disk. This
        // branch also returns before the size cap and the table's null loader are reached.
        std::unique_ptr<Disk> disk = kryoflux_load_set(path, error);
        if (!disk) {
            *error = path + ": " + *error;
            return nullptr;
        }
        if (format) *format = f;
        return disk;
    }
    const ImageCodec* c = codec_of(f);
    if (!c) {
        *error = path + ": not a diskette image of any known format or size (" +
                 std::to_string(content.size()) + " bytes)";
        return nullptr;
    }
    // The cap depends on the format, so it can be tested only after recognition. The shift by 20
    // turns bytes into MiB for the message: 2097152 becomes 2.
    if (content.size() > image_size_cap(f)) {
        *error = path + ": too large for a " + std::string(c->name) + " (" + std::to_string(content.size()) +
                 " bytes; at most " + std::to_string(image_size_cap(f) >> 20) + " MiB)";
        return nullptr;
    }
    // KryoFlux is the one row without a loader and has already returned above, so this covers a
    // row added before its loader exists.
    if (!c->load) {
        *error = path + ": " + c->name + " images cannot be read yet";
        return nullptr;
    }
    std::string why;
    std::unique_ptr<Disk> disk = c->load(content, &why);
    if (!disk) {
        *error = path + ": " + why;
        return nullptr;
    }
    // Written only on success; after a failure the caller's `format` keeps its old value.
    if (format) *format = f;
    // The disk now matches its file, so whatever the loader did while building it must not count
    // as an edit.
    disk->changed = false;
    return disk;
}

// Asks the capacity code and not the table's `can_hold`, so the answer agrees with what that code
// reports elsewhere.
bool format_can_hold(ImageFormat format, const Disk& disk, std::string* why) {
    return format_holds(format, disk, why);
}

bool encode_image(const Disk& disk, ImageFormat format, std::string* out, std::string* error) {
    const ImageCodec* c = codec_of(format);
    // KryoFlux, TD0 and CopyQM have no encoder and end here, as does UNKNOWN.
    if (!c || !c->encode) {
        if (error) *error = std::string(image_format_name(format)) + " images cannot be written";
        return false;
    }
    std::string scratch;
    return c->encode(disk, out, error ? error : &scratch);
}

// Works from the given format alone, with no recognition, size cap or path in the messages.
// convert_disk uses it to read back bytes it has just encoded.
std::unique_ptr<Disk> decode_image(ImageFormat format, const std::string& content, std::string* error) {
    const ImageCodec* c = codec_of(format);
    std::string scratch;
    if (!c || !c->load) return nullptr;
    return c->load(content, error ? error : &scratch);
}

// Rows without an extension are skipped, so the list has no doubled or trailing spaces. The order
// is that of the table.
std::string known_image_extensions() {
    std::string out;
    for (const ImageCodec& c : CODECS)
        if (*c.extensions) out += (out.empty() ? "" : " ") + std::string(c.extensions);
    return out;
}

bool save_image(const Disk& disk, const std::string& path, ImageFormat format, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    std::string content, why;
    // The whole image is built in memory before the file is touched, so a disk the format refuses
    // leaves an existing file as it was.
    if (!encode_image(disk, format, &content, &why)) {
        *error = path + ": " + why;
        return false;
    }
    struct stat st {};
    // An existing file keeps its permissions. The mask drops the file type and keeps the
    // permission bits: 0100644 becomes 0644.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    return replace_file(path, content, exists ? (st.st_mode & 07777) : new_file_mode(), nullptr, error);
}

}  // namespace pc
