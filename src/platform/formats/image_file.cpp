// Image files: the format's verbs asked through the registry, and the file work around them
// (reading whole within the format's size cap, writing atomically).
#include "platform/formats/image_file.h"

#include <sys/stat.h>

#include "platform/formats/bounded_input.h"

namespace pc {

// A format recognised by its path skips the read, so `content` stays empty and decode_image, which
// repeats the path check, goes through load_set.
std::unique_ptr<Disk> load_image(const std::string& path, ImageFormat* format, std::string* error) {
    std::string scratch;
    // From here on `error` is never null, so the code below writes through it unchecked.
    if (!error) error = &scratch;
    std::string content;
    // A format of several files (a folder of them) reads them itself.
    if (identify_image_path(path) == ImageFormat::UNKNOWN && !read_image_file(path, &content, error)) return nullptr;
    return decode_image(path, content, format, error);
}

std::unique_ptr<Disk> decode_image(const std::string& path, const std::string& content, ImageFormat* format,
                                   std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    ImageFormat id = identify_image_path(path);
    // Content is consulted only when the path settles nothing.
    if (id == ImageFormat::UNKNOWN) id = identify_image(path, content);
    // The lookup comes before the UNKNOWN check below, so format_of must return an entry for
    // UNKNOWN too.
    const Format& f = format_of(id);
    if (f.load_set) {  // the other files of the set are read by the format itself
        std::unique_ptr<Disk> disk = f.load_set(path, error);
        if (!disk) {
            *error = path + ": " + *error;
            return nullptr;
        }
        if (format) *format = id;
        return disk;
    }
    if (id == ImageFormat::UNKNOWN) {
        *error = path + ": not a diskette image of any known format or size (" + std::to_string(content.size()) +
                 " bytes)";
        return nullptr;
    }
    // A file of exactly the cap passes; the shift turns bytes into whole MiB for the message.
    if (content.size() > f.size_cap) {
        *error = path + ": too large for a " + std::string(f.name) + " (" + std::to_string(content.size()) +
                 " bytes; at most " + std::to_string(f.size_cap >> 20) + " MiB)";
        return nullptr;
    }
    if (!f.load) {
        *error = path + ": " + f.name + " images cannot be read yet";
        return nullptr;
    }
    std::string why;
    std::unique_ptr<Disk> disk = f.load(content, &why);
    if (!disk) {
        *error = path + ": " + why;
        return nullptr;
    }
    // Written only on success: after a failure the caller's `format` keeps its old value.
    if (format) *format = id;
    // The disk still equals its file, so it starts out unchanged.
    disk->changed = false;
    return disk;
}

// The caller names the format, so neither recognition nor the size cap applies, and `changed`
// stays as the loader left it.
std::unique_ptr<Disk> decode_image(ImageFormat format, const std::string& content, std::string* error) {
    const Format& f = format_of(format);
    std::string scratch;
    if (!f.load) return nullptr;
    return f.load(content, error ? error : &scratch);
}

// True does not promise that everything was kept: IMD's save skips tracks it has no mode for and
// still returns true.
bool encode_image(const Disk& disk, ImageFormat format, std::string* out, std::string* error) {
    const Format& f = format_of(format);
    if (!f.save) {
        if (error) *error = std::string(f.name) + " images cannot be written";
        return false;
    }
    std::string scratch;
    return f.save(disk, out, error ? error : &scratch);
}

// Does nothing for a format without this hook, such as IMD.
void keep_from_load(const Disk& disk, ImageFormat format) {
    const Format& f = format_of(format);
    if (f.keep_from_load) f.keep_from_load(disk);
}

}  // namespace pc
