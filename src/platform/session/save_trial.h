// The check made before a session starts, for each file it will write: what its saves will
// do is tried on the same folder with the same names, so that a save that cannot succeed is
// known before any work is spent on it, not at exit. Tried: a temporary file of the longest
// name the saves make, created and renamed over another as a save renames its temporary file
// over the name; the names they replace (a backup in the way, immutable, or another user's
// in a folder that lets only owners rename); the file-size limit; the room on the file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct SaveTrial {
    std::string path;                 // the file the saves write
    std::vector<std::string> beside;  // other names they create or replace in its folder
    std::vector<std::string> replaced;  // those of them that exist now and will be renamed over
    std::uint64_t bytes = 0;          // the most one save writes (its temporary file)
    std::uint64_t first_bytes = 0;    // more that the first save writes too (a backup copy)
    bool backup_named = false;        // `beside` holds the backup: room is for it, --no-backup helps
};

// Empty when the saves can be done; else one line: why not, and what to do.
std::string try_saves(const SaveTrial& trial);

// The reason a file that exists cannot be replaced by a rename in its folder (immutable,
// append-only, another user's in a sticky folder), empty when it can.
std::string cannot_rename_over(const std::string& path);

}  // namespace pc
