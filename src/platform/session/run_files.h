// Every file one run reads or writes, kept in one book: the images in the drives, the files
// they are saved to, their backups, the lossless copies beside them, the recovery files,
// --convert's input and output. No two of them may meet (a --save-b file that is drive A:'s
// image, a backup that would replace another drive's image, an output that is the input),
// and a name the run chooses for a new file is free both in the book and on disk.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pc {

class RunFiles {
public:
    // Notes `path` as `what` ("the image in drive A:"), with its inode when it exists;
    // `written`: the run means to write it (an image loaded write-protected is not).
    void note(const std::string& path, const std::string& what, bool written = true);
    // What of the run is at `path`: by its name, and with `by_inode` by the file it names
    // (through links, hard or symbolic), of the files it writes only with `written_only`;
    // empty when nothing is.
    std::string at(const std::string& path, bool by_inode = true, bool written_only = false) const;
    // The first of `stem + ext`, `stem-2 + ext`, ... `stem-99 + ext` that nothing in the book
    // has and nothing on disk has (a symbolic link counts, whether or not it leads anywhere);
    // empty when all are taken. Nothing is noted: the caller notes the one it takes.
    std::string free_name(const std::string& stem, const std::string& ext) const;

private:
    struct Entry {
        std::string key;  // the name with its folder resolved
        bool has_inode = false;
        dev_t dev = 0;
        ino_t ino = 0;
        bool written = true;
        std::string what;
    };
    std::vector<Entry> entries_;
};

// The folder recovery files go to: ${XDG_STATE_HOME:-~/.local/state}/disklens.
std::string recovery_folder();

}  // namespace pc
