// File metadata carried over (see file_metadata.h).
#include "platform/session/file_metadata.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pc {

namespace {

// Copies owner, group, mode, access ACL and user attributes onto a newly written file, and tells
// whether inode flags forbid replacing one. The order matters: a change of owner can clear set-id
// bits, so the mode follows it, and the ACL follows the mode. The filter here lets through
// attribute names starting with "user." and no others.
int user_attribute(const char* name, struct error_context*) { return std::strncmp(name, "user.", 5) == 0; }

void give_owner(const struct stat& from, int fd, mode_t mode) {
    struct stat now {};
    // Nothing to do when both ids match already, which also spares the mode being set again.
    if (::fstat(fd, &now) != 0 || (from.st_uid == now.st_uid && from.st_gid == now.st_gid)) return;
    // When the user cannot be given, an id of -1 leaves it alone and the group is tried by itself.
    if (::fchown(fd, from.st_uid, from.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), from.st_gid) != 0)
        return;
    ::fchmod(fd, mode);
}

}  // namespace

void keep_owner(const std::string& old_path, int fd, mode_t mode) {
    struct stat old {};
    if (::stat(old_path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) give_owner(old, fd, mode);
}

std::string copy_metadata(const MetadataSource& from, int fd, const std::string& path, mode_t mode) {
    struct stat src {};
    const bool have = from.fd >= 0 ? ::fstat(from.fd, &src) == 0 : ::stat(from.path.c_str(), &src) == 0;
    if (have) give_owner(src, fd, mode);
    ::fchmod(fd, mode);
    // Without a readable source the mode is still set, and no loss is reported.
    if (!have) return {};
    std::string acl_lost, attr_lost;
    // An ACL with entries beyond the owner, group and other classes is set whole; a plain
    // one says no more than the mode just given.
    acl_t acl = from.fd >= 0 ? acl_get_fd(from.fd) : acl_get_file(from.path.c_str(), ACL_TYPE_ACCESS);
    if (acl) {
        // acl_equiv_mode gives 1 for an ACL that mode bits cannot express. It is set after fchmod,
        // which would otherwise rewrite its mask entry.
        if (acl_equiv_mode(acl, nullptr) == 1 && acl_set_fd(fd, acl) != 0) acl_lost = std::strerror(errno);
        acl_free(acl);
    }
    const int copied = from.fd >= 0 ? attr_copy_fd(from.path.c_str(), from.fd, path.c_str(), fd, user_attribute, nullptr)
                                    : attr_copy_file(from.path.c_str(), path.c_str(), user_attribute, nullptr);
    if (copied != 0 && errno != ENOTSUP && errno != ENODATA) attr_lost = std::strerror(errno);
    else if (copied != 0 && errno == ENOTSUP) {
        // The source has none to give when its own file system keeps none.
        char list[2];
        // A size of 0 asks for the length of the name list only, so the buffer is never filled.
        const ssize_t n = from.fd >= 0 ? ::flistxattr(from.fd, list, 0) : ::listxattr(from.path.c_str(), list, 0);
        if (n > 0) attr_lost = std::strerror(ENOTSUP);
    }
    if (acl_lost.empty() && attr_lost.empty()) return {};
    if (attr_lost.empty()) return "its ACL could not be kept: " + acl_lost;
    if (acl_lost.empty()) return "its user extended attributes could not be kept: " + attr_lost;
    return "its ACL and user extended attributes could not be kept: " + acl_lost;
}

std::string unchangeable_flags(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail on a symbolic
    // link, which then gives an empty answer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!known) return {};
    if (flags & FS_IMMUTABLE_FL) return "it is immutable (chattr -i lifts that)";
    if (flags & FS_APPEND_FL) return "it is append-only (chattr -a lifts that)";
    return {};
}

}  // namespace pc
