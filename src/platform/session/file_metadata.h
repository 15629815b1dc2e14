// What a file carries besides its bytes, and carrying it over: owner and group, mode, the
// access ACL (through the system's ACL library) and the user's extended attributes
// ("user.*", through the attribute library that comes with it). Other namespaces (security
// labels, trusted attributes) belong to the system, not to the file's user, and are left to it.
#pragma once

#include <string>
#include <sys/types.h>

namespace pc {

// The file metadata is taken from: an open descriptor where there is one, else its name.
struct MetadataSource {
    int fd = -1;
    std::string path;
};

// Gives the new file `fd` (named `path`) the owner and group of `from` where this process
// may set them, then `mode`, then `from`'s ACL and user attributes. Returns one line saying
// what could not be kept (a file system without ACLs or attributes), empty when all was.
std::string copy_metadata(const MetadataSource& from, int fd, const std::string& path, mode_t mode);

// Gives the new file `fd` the owner and group of the file `old_path` it replaces, where this
// process may (giving a file away clears its set-id bits, so `mode` is set again).
void keep_owner(const std::string& old_path, int fd, mode_t mode);

// Why the file at `path` cannot be replaced or renamed over whatever its permissions say
// ("it is immutable", "it is append-only"), empty when neither or when it cannot be told.
std::string unchangeable_flags(const std::string& path);

}  // namespace pc
