// Bounded inputs (see bounded_input.h).
#include "platform/media/bounded_input.h"

#include "platform/flux/flux_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/media/image_hfe.h"
#include "platform/media/image_imd.h"
#include "platform/media/image_mfi.h"

namespace pc {

namespace {
constexpr std::size_t MIB = 1024 * 1024;

std::string size_text(std::size_t bytes) {
    return bytes % MIB == 0 ? std::to_string(bytes / MIB) + " MiB" : std::to_string(bytes) + " bytes";
}
}  // namespace

const char* file_kind(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    return "not a regular file";
}

int open_input(const std::string& path, struct stat* st, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_regular(int fd, const struct stat& st, const std::string& path, std::size_t cap,
                  std::string* content, std::string* error) {
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file (" + file_kind(st) + ")";
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > cap) {
        *error = path + ": too large (" + std::to_string(size) + " bytes; at most " + size_text(cap) + ")";
        return false;
    }
    // Only what the file holds is allocated; a file that grows while it is read is cut at
    // its size when opened.
    content->assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, content->data() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    content->resize(got);
    return true;
}

bool read_input_file(const std::string& path, std::size_t cap, std::string* content, std::string* error) {
    struct stat st {};
    int fd = open_input(path, &st, error);
    if (fd < 0) return false;
    bool ok = read_regular(fd, st, path, cap, content, error);
    ::close(fd);
    return ok;
}

std::size_t image_size_cap(ImageFormat f) {
    switch (f) {
    case ImageFormat::RAW: return 4 * MIB;   // the largest PC geometry is 2.88 MB
    case ImageFormat::IMD: return 16 * MIB;  // sectors of 86 cylinders, two sides, with headers
    case ImageFormat::HFE: return 32 * MIB;  // 255 tracks of 64 KiB sides
    case ImageFormat::DMK: return 40 * MIB;  // 255 tracks of 64 KiB, two sides
    case ImageFormat::MFI: return 64 * MIB;  // compressed flux of 84 cylinders, two sides
    case ImageFormat::SCP: return 512 * MIB;  // 168 tracks of up to about ten revolutions
    case ImageFormat::KRYOFLUX: return 64 * MIB;  // one track's stream, several revolutions
    case ImageFormat::EDSK: return 16 * MIB;  // 172 tracks of at most 65 280 bytes
    case ImageFormat::DSK: return 16 * MIB;
    case ImageFormat::D88: return 16 * MIB;   // 164 tracks of sectors with headers (and more disks after)
    case ImageFormat::TD0: return 8 * MIB;    // sectors of 86 cylinders, two sides, uncompressed
    case ImageFormat::CQM: return 8 * MIB;
    default: return 4 * MIB;
    }
}

std::size_t any_image_size_cap() { return 512 * MIB; }

std::size_t image_read_cap(int fd) {
    char head[16];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    const std::string h(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (is_hfe(h)) return image_size_cap(ImageFormat::HFE);
    if (is_mfi(h)) return image_size_cap(ImageFormat::MFI);
    if (is_imd(h)) return image_size_cap(ImageFormat::IMD);
    if (is_scp(h)) return image_size_cap(ImageFormat::SCP);
    if (is_kryoflux_stream(h)) return image_size_cap(ImageFormat::KRYOFLUX);
    return 64 * MIB;  // no signature: told by its size or extension, and capped again then
}

bool read_image_file(const std::string& path, std::string* content, std::string* error) {
    struct stat st {};
    int fd = open_input(path, &st, error);
    if (fd < 0) return false;
    bool ok = read_regular(fd, st, path, S_ISREG(st.st_mode) ? image_read_cap(fd) : 0, content, error);
    ::close(fd);
    return ok;
}

}  // namespace pc
