// Replacing a file whole and atomically: the new content goes to a temporary file beside
// it (named `.NAME.dltmp-XXXXXX`), locked from the moment it exists, given its owner, mode,
// ACL and user attributes, flushed, and renamed over the name only once it is complete, so
// that a crash leaves the old file or the new. A file that must be new is created the same
// way, by a rename that never replaces anything.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "platform/session/file_metadata.h"

namespace pc {

// The folder of `path` ("." for a bare name) and its last component.
std::string folder_of_path(const std::string& path);
std::string base_of_path(const std::string& path);

// The temporary name pattern for `path` (without the six random characters).
std::string temp_prefix(const std::string& path);
// How long the name of a temporary file of `path` is (its last component).
std::size_t temp_name_length(const std::string& path);
// The longest name `folder` allows (255 where the file system does not say).
std::size_t name_limit(const std::string& folder);

// The mode a new file gets: 0666 less the process's umask.
mode_t new_file_mode();

// Takes an open-file-description write lock on `fd`; false when another holds one.
bool lock_file(int fd);
// True when some open file description holds a lock on `path` (a living writer).
bool file_is_locked(const std::string& path);

// Creates a locked temporary file beside `path` with the given mode; -1 and errno on failure.
int make_temp_beside(const std::string& path, mode_t mode, std::string* temp);

// The same inode; the same inode with the same size, modification and status-change times
// (nothing has written to it, renamed it in or changed its metadata since `b` was taken).
bool same_file(const struct stat& a, const struct stat& b);
bool unchanged(const struct stat& a, const struct stat& b);

struct Replaced {
    int fd = -1;            // the new file, still open and locked (when asked to keep it)
    struct stat st {};      // the new file as written, after its rename
};

struct ReplaceOptions {
    mode_t mode = 0600;
    // The file whose owner, group, ACL and user attributes the new one takes (null: none;
    // the owner and group of a file replaced are kept all the same, where this process may).
    const MetadataSource* metadata = nullptr;
    bool create_only = false;  // the name must be free: it is created, never replaced (EEXIST)
};

// Writes `content` to `path` as the options say. With `keep` the new file's descriptor stays
// open (and so locked) in `keep->fd`. False with one line in `error`, errno in `err_no`.
// `kept_note` gets a line when some metadata could not be given to the new file.
bool replace_file(const std::string& path, const std::string& content, const ReplaceOptions& options,
                  Replaced* keep, std::string* error, int* err_no = nullptr, std::string* kept_note = nullptr);

// Removes temporary files of `paths` that no living process holds (left by a crash or a
// kill), each folder read once.
int remove_stale_temps(const std::vector<std::string>& paths);

// Flushes the folder of `path`, so that a rename in it is durable.
void sync_folder(const std::string& path);

}  // namespace pc
