// What a file carries besides its bytes survives every file the session writes for it: a
// replaced image and a replaced --save file keep their mode, ACL (its mask too, so the group
// gains nothing) and user attributes, and so do the backup and the lossless copy beside an
// image; a new file is never readable by more than the image it comes from.
#include <gtest/gtest.h>

#include <sys/acl.h>
#include <sys/xattr.h>

#include <fcntl.h>

#include "platform/session/file_metadata.h"
#include "platform/session/image_owner.h"
#include "platform/session/session_scene.h"

namespace {

using namespace scene;

std::string acl_text(const std::string& path) {
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (!acl) return "none";
    char* text = acl_to_text(acl, nullptr);
    std::string out = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return out;
}

bool set_acl(const std::string& path, const char* text) {
    acl_t acl = acl_from_text(text);
    const bool ok = acl && acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    if (acl) acl_free(acl);
    return ok;
}

std::string attribute(const std::string& path) {
    char value[64];
    const ssize_t n = getxattr(path.c_str(), "user.origin", value, sizeof value);
    return n < 0 ? "none" : std::string(value, static_cast<std::size_t>(n));
}

TEST(Metadata, ReplacedFilesBackupsAndCopiesBesideKeepAclsAndAttributes) {
    Scene s;
    // Another user may read and write it; the owning group only read, the rest nothing.
    const char* acl = "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---";
    sh("cp " + s.at("disk.img") + " " + s.at("cut.img") + " && cp " + s.at("disk.img") + " " + s.at("t.img"));
    for (const char* name : {"disk.img", "cut.img", "t.img"}) {
        if (!set_acl(s.at(name), acl) || setxattr(s.at(name).c_str(), "user.origin", "scan 7", 6, 0) != 0)
            GTEST_SKIP() << "the scratch folder's file system keeps no ACLs or user attributes";
    }
    const std::string before = acl_text(s.at("disk.img"));
    std::string err;
    ASSERT_EQ(s.run("--drive-a disk.img --drive-b cut.img --keys '" + FORMAT + "1" + CUT + "'", false, &err), 0)
        << err;
    ASSERT_NE(slurp(s.at("disk.img")), s.original);
    ASSERT_TRUE(exists(s.at("cut.hfe"))) << err;
    ASSERT_EQ(s.run("--drive-a builtin:720 --save-a t.img --keys ''", false, &err), 0) << err;
    for (const char* name : {"disk.img", "disk.img.bak", "cut.hfe", "t.img", "t.img.bak"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(acl_text(s.at(name)), before);
        EXPECT_EQ(stat_of(s.at(name)).st_mode & 0777, 0660u);  // the group bits are the mask
        EXPECT_EQ(attribute(s.at(name)), "scan 7");
    }
    EXPECT_EQ(err.find("could not be kept"), std::string::npos) << err;
}

// New files are never readable by more than the file they come from, whatever the umask
// lets new files have.
TEST(Metadata, NewFilesAreNeverWiderThanTheirImage) {
    Scene s;
    sh("cp " + s.at("disk.img") + " " + s.at("cut.img"));
    chmod(s.at("cut.img").c_str(), 0600);
    chmod(s.at("disk.img").c_str(), 0640);
    std::string err;
    // The lossless copy beside a 0600 image, and a new --save file of it.
    ASSERT_EQ(s.run("--drive-a cut.img --save-a copy.imd --keys '" + CUT + "'", false, &err, "umask 022;"), 0)
        << err;
    EXPECT_EQ(stat_of(s.at("cut.hfe")).st_mode & 0777, 0600u);
    EXPECT_EQ(stat_of(s.at("copy.hfe")).st_mode & 0777, 0600u) << err;
    // A new --convert output of a 0640 file; the umask narrows it further, never widens it.
    ASSERT_EQ(s.run("--convert disk.img new.hfe", false, &err, "umask 022;"), 0) << err;
    EXPECT_EQ(stat_of(s.at("new.hfe")).st_mode & 0777, 0640u);
    ASSERT_EQ(s.run("--convert disk.img newer.hfe", false, &err, "umask 077;"), 0) << err;
    EXPECT_EQ(stat_of(s.at("newer.hfe")).st_mode & 0777, 0600u);
    // A recovery file of a 0600 image (the image removed behind the session's back).
    setenv("XDG_STATE_HOME", s.at("state").c_str(), 1);
    pc::RunFiles run;
    pc::ImageOwner owner(run, "the image in drive A:");
    std::string content, error;
    ASSERT_TRUE(owner.load(s.at("cut.img"), {}, 1 << 22, &content, &error)) << error;
    owner.plan_saves(true, content.size(), {});
    unlink(s.at("cut.img").c_str());
    EXPECT_FALSE(owner.save(content, ".img"));
    unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(s.recovery_files().size(), 1u);
    EXPECT_EQ(stat_of(s.recovery_files()[0]).st_mode & 0777, 0600u);
}

// What a new file could not be given is said in a line (here the file cannot take them at
// all: a descriptor that only names it).
TEST(Metadata, WhatCannotBeKeptIsSaid) {
    Scene s;
    if (!set_acl(s.at("disk.img"), "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---") ||
        setxattr(s.at("disk.img").c_str(), "user.origin", "scan 7", 6, 0) != 0)
        GTEST_SKIP() << "the scratch folder's file system keeps no ACLs or user attributes";
    std::ofstream(s.at("new.img")) << "new";
    const int fd = open(s.at("new.img").c_str(), O_PATH);
    const std::string said = pc::copy_metadata({-1, s.at("disk.img")}, fd, s.at("new.img"), 0600);
    close(fd);
    EXPECT_EQ(said.rfind("its ACL could not be kept: ", 0), 0u) << said;
}

}  // namespace
