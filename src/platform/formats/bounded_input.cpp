// Bounded inputs (see bounded_input.h).
#include "platform/formats/bounded_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pc {

namespace {

// A whole multiple of MIB is given in MiB and anything else in bytes, so 3 x MIB reads "3 MiB" and
// one byte more reads as the full byte count.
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

// On success the caller owns the descriptor and closes it; on -1 nothing stays open and *error
// holds the reason.
int open_input(const std::string& path, struct stat* st, std::string* error) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat can tell
    // what the path is.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return -1;
    }
    // The message is built before the close, which may change errno.
    if (::fstat(fd, st) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// `st` must describe `fd`, as open_input fills it: its type and size decide everything before the
// first read. The descriptor stays open.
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
        // Reads at an explicit offset, so the file position neither matters nor moves; a short
        // read goes on from `got`.
        ssize_t n = ::pread(fd, content->data() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        // The file shrank after fstat: the resize below drops the unfilled tail, and the shorter
        // content still counts as success.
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

std::size_t any_image_size_cap() { return largest_size_cap(); }

// Picks the cap from at most 16 leading bytes, before any content is allocated.
std::size_t image_read_cap(int fd) {
    char head[16];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    const std::string h(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    const ImageFormat f = identify_signature(h);
    return f == ImageFormat::UNKNOWN ? UNSIGNED_IMAGE_CAP : format_of(f).size_cap;
}

bool read_image_file(const std::string& path, std::string* content, std::string* error) {
    struct stat st {};
    int fd = open_input(path, &st, error);
    if (fd < 0) return false;
    // Anything but a regular file is not probed for a signature; its cap of 0 is never compared,
    // as read_regular refuses the type first.
    bool ok = read_regular(fd, st, path, S_ISREG(st.st_mode) ? image_read_cap(fd) : 0, content, error);
    ::close(fd);
    return ok;
}

}  // namespace pc
