// Names in one-line messages, and the names the session chooses for new files: free in the
// book of the run and on disk, where a symbolic link takes its name whether or not it leads
// anywhere.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "platform/session/file_names.h"
#include "platform/session/run_files.h"
#include "support/scratch.h"

namespace {

TEST(FileNames, NamesThatWouldBreakALineAreQuotedAndEscaped) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"disk.img", "disk.img"},
        {"with space's.img", "with space's.img"},
        {"two\nlines.img", "'two\\nlines.img'"},
        {"tab\there", "'tab\\there'"},
        {"it's\r\x1B[2J.img", "'it\\'s\\r\\x1B[2J.img'"},
        {"back\\slash\n", "'back\\\\slash\\n'"},
        {"\xC3\xB1" "and\xC3\xBA.img", "\xC3\xB1" "and\xC3\xBA.img"},  // UTF-8 is shown as it is
    };
    for (const auto& c : cases) EXPECT_EQ(pc::shown(c.name), c.shown) << c.name;
    EXPECT_EQ(pc::one_line("a: b\nc"), "a: b\\nc");
}

TEST(FileNames, NewNamesAreFreeInTheRunAndOnDisk) {
    const std::string dir = scratch::case_dir("names");
    pc::RunFiles run;
    EXPECT_EQ(run.free_name(dir + "/x", ".hfe"), dir + "/x.hfe");
    run.note(dir + "/x.hfe", "the copy beside drive A:'s image");
    EXPECT_EQ(run.at(dir + "/./x.hfe", false), "the copy beside drive A:'s image");
    EXPECT_EQ(run.free_name(dir + "/x", ".hfe"), dir + "/x-2.hfe");
    std::ofstream(dir + "/x-2.hfe") << "someone's";
    symlink("nowhere", (dir + "/x-3.hfe").c_str());
    EXPECT_EQ(run.free_name(dir + "/x", ".hfe"), dir + "/x-4.hfe");
    // By inode: a second name of a file the run has.
    std::ofstream(dir + "/image.img") << "image";
    run.note(dir + "/image.img", "the image in drive A:");
    link((dir + "/image.img").c_str(), (dir + "/second.img").c_str());
    EXPECT_EQ(run.at(dir + "/second.img"), "the image in drive A:");
    EXPECT_EQ(run.at(dir + "/second.img", false), "");
}

}  // namespace
