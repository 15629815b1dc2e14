// The images a report's arguments name, one at a time and in a fixed order, so that a list
// of a million paths or a folder tree of that many files is walked, never held: a file as
// given, a folder's entries sorted by name (hidden ones left out), its subfolders only when
// recursive (each said once otherwise), a list of paths read from a file or standard input
// as it goes. A flux stream set (files NAME00.0.raw, NAME00.1.raw, ... in one folder) is one
// image, named by its first file; a folder holding nothing else is one image named by the
// folder (the image loader reads a stream set from either). A path that does not exist is
// kept, so that its line says so; a folder given that holds no image is kept too, for the
// same reason.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pc {

struct ListItem {
    enum Kind { IMAGE, EMPTY_FOLDER, NOTE } kind = IMAGE;
    std::string path;
    std::string note;  // NOTE: a line for standard error (a subfolder left out)
};

// Paths from a file (or "-" for standard input), one per line or NUL-terminated.
struct PathListFile {
    std::string name;   // empty: none
    bool nul = false;   // -0: NUL-separated
};

class ImageList {
public:
    ImageList(std::vector<std::string> args, bool recursive, PathListFile list = {});
    ~ImageList();
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // The next item; false at the end. A list file that cannot be opened gives one NOTE
    // and sets failed().
    bool next(ListItem* item);
    bool failed() const { return failed_; }

private:
    struct Folder;
    bool next_argument(std::string* path);
    bool open_folder(const std::string& dir);  // false: it cannot be read
    std::vector<std::string> args_;
    std::size_t arg_ = 0;
    bool recursive_;
    PathListFile list_;
    std::FILE* list_file_ = nullptr;
    bool list_open_ = false, failed_ = false;
    std::string list_error_;
    std::vector<std::unique_ptr<Folder>> folders_;  // the walk's stack, the innermost last
    std::string top_;           // the folder argument being walked
    long long top_images_ = 0;  // images it gave so far
    std::vector<std::pair<unsigned long, unsigned long>> visited_;  // device and inode of folders walked
};

// The first file of the stream set `name` belongs to, as "NAME" + "00.0.raw"; empty when it
// is no stream-set file.
std::string stream_set_key(const std::string& name);

// False with one line in `error` for a path that is neither a file nor a folder (a pipe, a
// device), which a report does not open.
bool openable_image(const std::string& path, std::string* error);

}  // namespace pc
