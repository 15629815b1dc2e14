// The images a report's arguments name; see image_list.h.
#include "platform/report/image_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace pc {

namespace fs = std::filesystem;

namespace {

// A folder whose files are all flux stream files is one capture, read as a whole.
bool is_stream_set_folder(const fs::path& dir) {
    std::error_code ec;
    bool any = false;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e2;
        if (name.empty() || name[0] == '.' || !it->is_regular_file(e2)) continue;
        if (stream_set_key(name).empty()) return false;
        any = true;
    }
    return any;
}

}  // namespace

// One folder of the walk: its entries in name order, and the stream sets named so far.
struct ImageList::Folder {
    std::vector<fs::directory_entry> entries;
    std::size_t next = 0;
    std::set<std::string> sets_seen;
};

ImageList::ImageList(std::vector<std::string> args, bool recursive, PathListFile list)
    : args_(std::move(args)), recursive_(recursive), list_(std::move(list)) {}

ImageList::~ImageList() {
    if (list_file_ && list_file_ != stdin) std::fclose(list_file_);
}

bool ImageList::next_argument(std::string* path) {
    if (arg_ < args_.size()) {
        *path = args_[arg_++];
        return true;
    }
    if (list_.name.empty() || failed_) return false;
    if (!list_open_) {
        list_open_ = true;
        list_file_ = list_.name == "-" ? stdin : std::fopen(list_.name.c_str(), "r");
        if (!list_file_) {
            failed_ = true;
            list_error_ = "--files-from " + list_.name + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!list_file_) return false;
    char* line = nullptr;
    std::size_t room = 0;
    for (;;) {
        const ssize_t n = getdelim(&line, &room, list_.nul ? '\0' : '\n', list_file_);
        if (n < 0) break;
        std::string p(line, static_cast<std::size_t>(n));
        if (!p.empty() && p.back() == (list_.nul ? '\0' : '\n')) p.pop_back();
        if (p.empty()) continue;  // a blank line names nothing
        std::free(line);
        *path = std::move(p);
        return true;
    }
    std::free(line);
    return false;
}

bool ImageList::open_folder(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        const std::pair<unsigned long, unsigned long> seen{static_cast<unsigned long>(st.st_dev),
                                                           static_cast<unsigned long>(st.st_ino)};
        if (std::find(visited_.begin(), visited_.end(), seen) != visited_.end()) return true;  // a link back up the tree
        visited_.push_back(seen);
    }
    auto f = std::make_unique<Folder>();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') continue;
        f->entries.push_back(*it);
    }
    if (ec && f->entries.empty()) return false;  // unreadable: its own line says why
    std::sort(f->entries.begin(), f->entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    folders_.push_back(std::move(f));
    return true;
}

bool ImageList::next(ListItem* item) {
    for (;;) {
        // Within a folder's walk: its next entry.
        while (!folders_.empty()) {
            Folder& f = *folders_.back();
            if (f.next == f.entries.size()) {
                folders_.pop_back();
                if (folders_.empty()) {
                    visited_.clear();
                    if (top_images_ == 0) {  // a folder given that held no image says so
                        *item = {ListItem::EMPTY_FOLDER, top_, {}};
                        return true;
                    }
                }
                continue;
            }
            const fs::directory_entry& e = f.entries[f.next++];
            std::error_code ec;
            if (e.is_directory(ec)) {
                if (is_stream_set_folder(e.path())) {
                    ++top_images_;
                    *item = {ListItem::IMAGE, e.path().string(), {}};
                    return true;
                }
                if (recursive_) {
                    if (open_folder(e.path().string())) continue;
                    ++top_images_;
                    *item = {ListItem::IMAGE, e.path().string(), {}};
                    return true;
                }
                *item = {ListItem::NOTE, e.path().string(), e.path().string() + ": a folder, left out (--recursive reads the folders below)"};
                return true;
            }
            const std::string key = stream_set_key(e.path().filename().string());
            // One line for the whole set, named by its first file in name order (a set need
            // not begin at track 0 side 0); the flux reader opens the set from any of them.
            if (!key.empty() && !f.sets_seen.insert(key).second) continue;
            ++top_images_;
            *item = {ListItem::IMAGE, e.path().string(), {}};
            return true;
        }
        std::string a;
        if (!next_argument(&a)) {
            if (!list_error_.empty()) {
                *item = {ListItem::NOTE, list_.name, list_error_};
                list_error_.clear();
                return true;
            }
            return false;
        }
        std::error_code ec;
        if (fs::is_directory(a, ec) && !is_stream_set_folder(a)) {
            top_ = a;
            top_images_ = 0;
            if (!open_folder(a)) {  // not listed: its own line says why
                *item = {ListItem::IMAGE, a, {}};
                return true;
            }
            continue;
        }
        *item = {ListItem::IMAGE, a, {}};
        return true;
    }
}

bool openable_image(const std::string& path, std::string* error) {
    // A pipe or a device in a folder would block the survey or never end: not opened at all.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || fs::is_regular_file(st) || fs::is_directory(st)) return true;  // the loader says why
    *error = path + ": not a regular file";
    return false;
}

std::string stream_set_key(const std::string& name) {
    // NAME + two-digit track + "." + side + ".raw"
    const std::string tail = ".raw";
    if (name.size() < 2 + 2 + tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    const std::size_t side = name.size() - tail.size() - 1;
    if (name[side - 1] != '.' || (name[side] != '0' && name[side] != '1')) return {};
    const std::size_t track = side - 3;
    if (!std::isdigit(static_cast<unsigned char>(name[track])) ||
        !std::isdigit(static_cast<unsigned char>(name[track + 1])))
        return {};
    return name.substr(0, track) + "00.0.raw";
}

}  // namespace pc
