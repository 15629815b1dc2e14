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
#include "platform/media/image_dmk.h"
#include "platform/media/image_hfe.h"
#include "platform/media/image_imd.h"
#include "platform/media/image_mfi.h"
#include "platform/media/image_raw.h"

namespace pc {

namespace {

struct ImageCodec {
    ImageFormat format;
    const char* name;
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
    {ImageFormat::RAW, "raw sector image", ".img .ima .dsk .flp", raw_recognises, raw_load,
     raw_can_hold, raw_encode},
};

const ImageCodec* codec_of(ImageFormat f) {
    for (const ImageCodec& c : CODECS)
        if (c.format == f) return &c;
    return nullptr;
}

std::string lower_extension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return ext;
}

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

bool read_whole_file(const std::string& path, std::string* content, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        ::close(fd);
        return false;
    }
    content->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        content->append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string folder_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

const char* image_format_name(ImageFormat f) {
    const ImageCodec* c = codec_of(f);
    return c ? c->name : "unknown";
}

ImageFormat format_from_extension(const std::string& path) {
    std::string ext = lower_extension(path);
    for (const ImageCodec& c : CODECS)
        if (has_extension(c.extensions, ext)) return c.format;
    return ImageFormat::UNKNOWN;
}

ImageFormat detect_image_format(const std::string& path, const std::string& content) {
    for (const ImageCodec& c : CODECS)
        if (c.recognises && c.format != ImageFormat::RAW && c.recognises(content)) return c.format;
    ImageFormat by_ext = format_from_extension(path);
    if (by_ext != ImageFormat::UNKNOWN) return by_ext;
    return raw_recognises(content) ? ImageFormat::RAW : ImageFormat::UNKNOWN;
}

std::unique_ptr<Disk> load_image(const std::string& path, ImageFormat* format, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    std::string content;
    const bool stream_folder = is_kryoflux_folder(path);
    if (!stream_folder && !read_whole_file(path, &content, error)) return nullptr;
    ImageFormat f = stream_folder ? ImageFormat::KRYOFLUX : detect_image_format(path, content);
    if (f == ImageFormat::KRYOFLUX) {  // a set of files: read by the stream reader itself
        content.clear();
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
    if (format) *format = f;
    disk->changed = false;
    return disk;
}

bool format_can_hold(ImageFormat format, const Disk& disk, std::string* why) {
    return format_holds(format, disk, why);
}

bool encode_image(const Disk& disk, ImageFormat format, std::string* out, std::string* error) {
    const ImageCodec* c = codec_of(format);
    if (!c || !c->encode) {
        if (error) *error = std::string(image_format_name(format)) + " images cannot be written";
        return false;
    }
    std::string scratch;
    return c->encode(disk, out, error ? error : &scratch);
}

std::unique_ptr<Disk> decode_image(ImageFormat format, const std::string& content, std::string* error) {
    const ImageCodec* c = codec_of(format);
    std::string scratch;
    if (!c || !c->load) return nullptr;
    return c->load(content, error ? error : &scratch);
}

bool save_image(const Disk& disk, const std::string& path, ImageFormat format, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    const ImageCodec* c = codec_of(format);
    if (!c || !c->encode) {
        *error = path + ": " + image_format_name(format) + " images cannot be written";
        return false;
    }
    std::string content, why;
    if (!c->encode(disk, &content, &why)) {
        *error = path + ": " + why;
        return false;
    }
    // The new content goes to a temporary file beside the old one and replaces it by a
    // rename only once it is complete on the disk: a crash leaves the old file or the new.
    std::string base = path.substr(path.find_last_of('/') == std::string::npos
                                       ? 0
                                       : path.find_last_of('/') + 1);
    std::string tmp = folder_of(path) + "/." + base + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        *error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    const char* p = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    int saved_errno = errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        saved_errno = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved_errno = errno;
    }
    if (ok && ::rename(name.data(), path.c_str()) != 0) {
        ok = false;
        saved_errno = errno;
    }
    if (!ok) {
        ::unlink(name.data());
        *error = path + ": cannot save: " + std::strerror(saved_errno);
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace pc
