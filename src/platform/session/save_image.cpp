// A disk written whole to a file (see save_image.h).
#include "platform/session/save_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/session/file_replace.h"

namespace pc {

bool save_image(const Disk& disk, const std::string& path, ImageFormat format, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    std::string content, why;
    // Encoding comes before any file is touched, so a disk that fails to encode leaves an existing
    // file as it was.
    if (!encode_image(disk, format, &content, &why)) {
        *error = path + ": " + why;
        return false;
    }
    struct stat st {};
    ReplaceOptions o;
    o.mode = new_file_mode();
    // Declared outside the branch because o.metadata points to it until replace_file returns.
    MetadataSource from;
    int fd = -1;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        o.mode = st.st_mode & 07777;
        // Opened before the replace, while the path still names the old file; O_NONBLOCK keeps the
        // open from waiting should a FIFO have taken its place.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        from = MetadataSource{fd, path};
        o.metadata = &from;
    }
    const bool ok = replace_file(path, content, o, nullptr, error);
    if (fd >= 0) ::close(fd);
    return ok;
}

}  // namespace pc
