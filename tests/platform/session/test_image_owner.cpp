// The user's image file through whole sessions of the binary: the backup (a copy, made once)
// kept before the first change, files whose saves cannot succeed loaded write-protected with
// one line that says why and what to do, names that keep meaning what they meant, one writer
// per image, failed saves kept in a recovery file with status 4, a kill at any rename of a
// save leaving nothing that troubles the next session, and inputs that are not image files
// refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>

#include "platform/session/file_replace.h"
#include "platform/session/image_owner.h"
#include "platform/session/media_session.h"
#include "platform/session/session_scene.h"

namespace {

using namespace scene;

const std::string DRIVE = "--drive-a disk.img --keys '" + FORMAT + "'";

struct FileCase {
    const char* name;
    bool nobody;
    std::function<std::string(Scene&)> setup;  // returns the options of the run
    int status;
    bool changed;        // disk.img (or its link target) holds the session's change
    bool backup;         // disk.img.bak is the file as it was, a file of its own
    const char* says;    // on standard error
    int uid = -1;        // the owner disk.img has after the run (-1: not looked at)
    const char* prefix = "";  // for the shell before the binary
};

TEST(ImageOwner, FileSystemCases) {
    const FileCase cases[] = {
        {"writable: changed, the old file kept", false,
         [&](Scene& s) {
             std::ofstream(s.at(".disk.img.dltmp-a1B2c3")) << "left by a crash";
             std::ofstream(s.at(".disk.img.bak.dltmp-x9Y8z7")) << "left by a crash in a backup";
             std::ofstream(s.at(".disk.img.a1B2c3")) << "a user's own, or an old version's: not touched";
             return DRIVE;
         },
         0, true, true, "the file as it was before this session is kept as"},
        {"writable as nobody", true, [&](Scene& s) { sh("chown 65534 " + s.at("disk.img")); return DRIVE; },
         0, true, true, "kept as"},
        {"someone else's file changed by root: its owner and group kept", false,
         [&](Scene& s) { sh("chown 65534:65534 " + s.at("disk.img")); return DRIVE; }, 0, true, true, "kept as",
         65534},
        {"--no-backup", false, [&](Scene&) { return DRIVE + " --no-backup"; }, 0, true, false, ""},
        {"an older backup: replaced, and said", false,
         [&](Scene& s) {
             std::ofstream(s.at("disk.img.bak")) << "an older backup";
             return DRIVE;
         },
         0, true, true, "(it replaced an older disk.img.bak)"},
        {"a backup that is a second name of the image: replaced by a copy", false,
         [&](Scene& s) {
             link(s.at("disk.img").c_str(), s.at("disk.img.bak").c_str());
             return DRIVE;
         },
         0, true, true, "(it replaced an older disk.img.bak)"},
        {"no write bit, even for root", false, [&](Scene& s) { chmod(s.at("disk.img").c_str(), 0444); return DRIVE; },
         0, false, false, "no write permission (chmod u+w gives it one)"},
        {"someone else's file", true, [&](Scene&) { return DRIVE; }, 0, false, false, "may not change it"},
        {"immutable", false, [&](Scene& s) { sh("chattr +i " + s.at("disk.img")); return DRIVE; }, 0, false, false,
         "it is immutable (chattr -i lifts that)"},
        {"append-only", false, [&](Scene& s) { sh("chattr +a " + s.at("disk.img")); return DRIVE; }, 0, false, false,
         "it is append-only (chattr -a lifts that)"},
        {"another user's, in a folder where only owners may rename", true,
         [&](Scene& s) {
             chmod(s.at("disk.img").c_str(), 0666);
             chmod(s.dir.c_str(), 01777);
             return DRIVE;
         },
         0, false, false, "it belongs to another user, in a folder where only a file's owner may replace it"},
        {"a folder nobody may write", true,
         [&](Scene& s) {
             sh("chown 65534 " + s.at("disk.img"));
             chmod(s.dir.c_str(), 0755);
             return DRIVE;
         },
         0, false, false, "no temporary file can be made in its folder"},
        {"a name with no room for the backup's temporary name", false,
         [&](Scene& s) {
             const std::string longname(240, 'n');
             rename(s.at("disk.img").c_str(), s.at(longname + ".img").c_str());
             symlink((longname + ".img").c_str(), s.at("disk.img").c_str());
             return DRIVE;
         },
         0, false, false, "leaves no room for the temporary and backup names saving needs (262 characters"},
        {"a folder where the backup goes", false,
         [&](Scene& s) { mkdir(s.at("disk.img.bak").c_str(), 0755); return DRIVE; }, 0, false, false,
         "no backup can be made: disk.img.bak is a folder (move it away, or --no-backup)"},
        {"an immutable backup", false,
         [&](Scene& s) {
             std::ofstream(s.at("disk.img.bak")) << "kept by the user";
             sh("chattr +i " + s.at("disk.img.bak"));
             return DRIVE;
         },
         0, false, false, "disk.img.bak beside it cannot be replaced: it is immutable"},
        {"a second name (hard link)", false,
         [&](Scene& s) { link(s.at("disk.img").c_str(), s.at("other.img").c_str()); return DRIVE; }, 0, false,
         false, "it has 2 names (hard links), which a save would separate"},
        {"a symbolic link: saved through to its target", false,
         [&](Scene& s) {
             mkdir(s.at("real").c_str(), 0777);
             rename(s.at("disk.img").c_str(), s.at("real/disk.img").c_str());
             symlink("real/disk.img", s.at("disk.img").c_str());
             return DRIVE;
         },
         0, true, true, "kept as"},
        // The size limit is the shell's, for the binary only (in 1 KiB blocks): the recovery
        // file could not be written either, so the save is refused before the work is done.
        {"a file-size limit below the image's size", false, [&](Scene&) { return DRIVE; }, 0, false, false,
         "bytes is below the 1474560 bytes a save writes: raise it", -1,
         "ulimit -f 1000;"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        std::string args = c.setup(s), err;
        EXPECT_EQ(s.run(args, c.nobody, &err, c.prefix), c.status) << err;
        const bool linked = std::string(c.name).find("symbolic") != std::string::npos;
        const std::string image = linked ? s.at("real/disk.img") : s.at("disk.img");
        if (exists(image)) {
            EXPECT_EQ(slurp(image) != s.original, c.changed);
        }
        if (c.uid >= 0) {
            struct stat st = stat_of(image);
            EXPECT_EQ(st.st_uid, static_cast<uid_t>(c.uid));
            EXPECT_EQ(st.st_gid, static_cast<gid_t>(c.uid));
        }
        if (linked) {
            struct stat st {};
            lstat(s.at("disk.img").c_str(), &st);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        const std::string bak = image + ".bak";
        EXPECT_EQ(exists(bak) && slurp(bak) == s.original && !same_inode(bak, image), c.backup);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Said before the screen and in one line; nothing left behind.
        if (!c.changed && c.status == 0) {
            EXPECT_NE(err.find("is write-protected for this session: "), std::string::npos);
        }
        EXPECT_TRUE(temporaries(s.dir).empty()) << temporaries(s.dir).front();
        if (std::string(c.name).find("crash") != std::string::npos) {
            EXPECT_TRUE(exists(s.at(".disk.img.a1B2c3")));
        }
    }
}

// Where the recovery folder cannot be made, the start says so: a failed save would have
// nowhere to go.
TEST(ImageOwner, ARecoveryFolderThatCannotBeMadeIsSaidAtTheStart) {
    Scene s;
    mkdir(s.at("closed").c_str(), 0555);
    sh("chown 65534 " + s.at("disk.img"));
    std::string err;
    EXPECT_EQ(s.run(DRIVE, true, &err, "", "env XDG_STATE_HOME=" + s.at("closed/state")), 0) << err;
    EXPECT_NE(err.find("disklens: recovery files cannot be made in " + s.at("closed/state/disklens") +
                       ": Permission denied; a save that fails would lose the session's changes\n"),
              std::string::npos)
        << err;
    EXPECT_NE(slurp(s.at("disk.img")), s.original);  // the image is saved as ever
    EXPECT_EQ(s.run(DRIVE, false, &err, "", "env XDG_STATE_HOME=/dev/null/state"), 0) << err;
    EXPECT_NE(err.find("/dev/null/state/disklens: Not a directory"), std::string::npos) << err;
}

// A full file system, then the same one read-only (a small tmpfs; only where this user may
// mount one). No room for the new file beside the old is known at load, before any work.
TEST(ImageOwner, FullAndReadOnlyFileSystems) {
    Scene s;
    std::string why;
    if (!s.tmpfs("mnt", "2m", &why)) GTEST_SKIP() << why;
    sh("cp " + s.at("disk.img") + " " + s.at("mnt/disk.img"));
    std::string err;
    EXPECT_EQ(s.run("--drive-a mnt/disk.img --keys '" + FORMAT + "'", false, &err), 0);
    EXPECT_NE(err.find("mnt/disk.img is write-protected for this session: no room for a save: its file system has "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("(free some room, or --no-backup)"), std::string::npos) << err;
    EXPECT_EQ(slurp(s.at("mnt/disk.img")), s.original);
    EXPECT_TRUE(temporaries(s.at("mnt")).empty());
    sh("mount -o remount,ro " + s.at("mnt"));
    EXPECT_EQ(s.run("--drive-a mnt/disk.img --keys '" + FORMAT + "'", false, &err), 0);
    EXPECT_NE(err.find("read-only file system"), std::string::npos) << err;
    EXPECT_EQ(slurp(s.at("mnt/disk.img")), s.original);
}

// Room that runs out during the session: the save fails with ENOSPC, the disk goes to the
// recovery file, the image is as it was and no temporary file is left.
TEST(ImageOwner, RoomThatRunsOutDuringTheSessionGoesToTheRecoveryFile) {
    Scene s;
    std::string why;
    if (!s.tmpfs("mnt", "6m", &why)) GTEST_SKIP() << why;
    sh("cp " + s.at("disk.img") + " " + s.at("mnt/disk.img"));
    setenv("XDG_STATE_HOME", s.at("state").c_str(), 1);
    pc::RunFiles run;
    pc::ImageOwner owner(run, "the image in drive A:");
    std::string content, error;
    ASSERT_TRUE(owner.load(s.at("mnt/disk.img"), {}, 1 << 22, &content, &error)) << error;
    owner.plan_saves(true, content.size(), {});
    ASSERT_TRUE(owner.writable()) << owner.protect_reason();
    sh("dd if=/dev/zero of=" + s.at("mnt/filler") + " bs=64k 2>/dev/null");  // full now
    EXPECT_FALSE(owner.save(std::string(content.size(), 'x'), ".img"));
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(slurp(s.at("mnt/disk.img")), s.original);
    EXPECT_TRUE(temporaries(s.at("mnt")).empty());
    const std::vector<std::string> lines = owner.exit_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("could not be saved (no backup could be made: No space left on device)"),
              std::string::npos)
        << lines[0];
    ASSERT_EQ(s.recovery_files().size(), 1u);
    EXPECT_EQ(slurp(s.recovery_files()[0]), std::string(content.size(), 'x'));
}

TEST(ImageOwner, ASecondSessionLoadsWriteProtected) {
    Scene s;
    int fd = open(s.at("disk.img").c_str(), O_RDWR);
    ASSERT_TRUE(pc::lock_file(fd));  // as a living session holds it
    std::string err;
    EXPECT_EQ(s.run(DRIVE, false, &err), 0);
    close(fd);
    EXPECT_NE(err.find("another session has it open for writing"), std::string::npos) << err;
    EXPECT_EQ(slurp(s.at("disk.img")), s.original);
}

// A file changed or removed behind the session's back is not replaced: the session's disk
// goes to the recovery file, and so do its later saves. A backup changed behind its back is
// not named at exit as the file as it was.
TEST(ImageOwner, ChangesUnderTheSessionGoToTheRecoveryFile) {
    const std::function<void(const std::string&)> meddle[] = {
        [](const std::string& p) { std::ofstream(p, std::ios::app) << "x"; },
        [](const std::string& p) { unlink(p.c_str()); },
    };
    for (const auto& m : meddle) {
        Scene s;
        setenv("XDG_STATE_HOME", (s.dir + "/state").c_str(), 1);
        pc::RunFiles run;
        pc::ImageOwner owner(run, "the image");
        std::string content, error;
        ASSERT_TRUE(owner.load(s.at("disk.img"), {}, 1 << 22, &content, &error)) << error;
        owner.plan_saves(true, content.size(), {});
        ASSERT_TRUE(owner.writable()) << owner.protect_reason();
        ASSERT_TRUE(owner.save("first", ".img"));
        m(s.at("disk.img"));
        const std::string after = exists(s.at("disk.img")) ? slurp(s.at("disk.img")) : "";
        EXPECT_FALSE(owner.save("second", ".img"));
        EXPECT_FALSE(owner.save("third", ".img"));
        EXPECT_TRUE(owner.failed());
        EXPECT_EQ(exists(s.at("disk.img")) ? slurp(s.at("disk.img")) : "", after);
        std::vector<std::string> lines = owner.exit_lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].find("(("), std::string::npos) << lines[1];
        EXPECT_EQ(lines[1].find("))"), std::string::npos) << lines[1];
        const std::string recovery = lines[1].substr(lines[1].rfind(' ') + 1);
        EXPECT_EQ(recovery.rfind(s.dir + "/state/disklens/", 0), 0u) << lines[1];
        EXPECT_EQ(slurp(recovery), "third");
        EXPECT_EQ(slurp(s.at("disk.img.bak")), s.original);
        EXPECT_NE(lines[0].find("is kept as"), std::string::npos) << lines[0];
        std::ofstream(s.at("disk.img.bak"), std::ios::app) << "changed";
        EXPECT_NE(owner.exit_lines()[0].find("has since been changed or removed by another program"),
                  std::string::npos);
        unsetenv("XDG_STATE_HOME");
    }
}

// A flux disk's recovery file is an SCP, as a flux disk's copy beside is.
TEST(ImageOwner, AFluxDiskRecoversAsScp) {
    Scene s;
    std::string err;
    ASSERT_EQ(s.run("--convert disk.img flux.scp", false, &err), 0) << err;
    setenv("XDG_STATE_HOME", s.at("state").c_str(), 1);
    pc::MediaSession media;
    pc::DriveFiles files[2];
    files[0].image = s.at("flux.scp");
    std::string error;
    ASSERT_TRUE(media.open(files, &error)) << error;
    std::unique_ptr<pc::Disk> disk = media.take_disk(0);
    ASSERT_TRUE(disk && disk->revolutions);
    std::ofstream(s.at("flux.scp"), std::ios::app) << "meddled";
    disk->changed = true;
    media.medium_changed(0, *disk);
    unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(s.recovery_files().size(), 1u);
    const std::string r = s.recovery_files()[0];
    EXPECT_EQ(r.substr(r.size() - 4), ".scp") << r;
    EXPECT_EQ(slurp(r).compare(0, 3, "SCP"), 0);
}

// A kill at each rename a session makes (the check at load, the backup's, the image's):
// the image is whole, the backup (if any) the file as it was, and the next session cleans
// what was left, loads the image writable and saves it as usual.
TEST(ImageOwner, AKillAtAnyRenameTroublesNoLaterSession) {
    if (sh("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    for (int when = 1; when <= 3; ++when) {
        SCOPED_TRACE("killed at rename " + std::to_string(when));
        Scene s;
        std::string err;
        s.run(DRIVE, false, &err, "",
              "strace -f -o /dev/null -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:signal=SIGKILL:when=" +
                  std::to_string(when));
        const std::string now = slurp(s.at("disk.img"));
        EXPECT_EQ(now.size(), s.original.size());
        if (exists(s.at("disk.img.bak"))) {
            EXPECT_EQ(slurp(s.at("disk.img.bak")), s.original);
            EXPECT_FALSE(same_inode(s.at("disk.img.bak"), s.at("disk.img")));
        }
        EXPECT_EQ(s.run(DRIVE, false, &err), 0) << err;
        EXPECT_EQ(err.find("write-protected"), std::string::npos) << err;
        EXPECT_TRUE(temporaries(s.dir).empty()) << temporaries(s.dir).front();
        EXPECT_NE(slurp(s.at("disk.img")), s.original);
    }
}

// Names that are not image files: refused with one line and status 2, nothing written.
TEST(ImageOwner, OutputsAndInputsThatAreNotImageFiles) {
    Scene s;
    mkfifo(s.at("fifo.img").c_str(), 0666);
    mkdir(s.at("dir.img").c_str(), 0777);
    symlink("/dev/null", s.at("null.img").c_str());
    sh("truncate -s 5M " + s.at("big.img") + " && printf 'HXCPICFE' > " + s.at("big.hfe") + " && truncate -s 40M " +
       s.at("big.hfe"));
    const char* refused[] = {
        "--save-a null.img --keys ''",     "--save-a fifo.img --keys ''",  "--save-a dir.img --keys ''",
        "--convert disk.img null.img",     "--convert disk.img fifo.img",  "--drive-a fifo.img --keys ''",
        "--image-info fifo.img",           "--drive-a big.img --keys ''",  "--image-info big.hfe",
        "--keys-file dir.img",             "--save-a disk.xyz --keys ''",
    };
    for (const char* args : refused) {
        std::string err;
        EXPECT_EQ(s.run(args, false, &err), 2) << args;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << args << ": " << err;
    }
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A link to a regular file is followed, and the file it replaces is kept; a new file
    // gets the mode the umask gives.
    symlink("disk.img", s.at("link.img").c_str());
    std::string err;
    EXPECT_EQ(s.run("--drive-a builtin:720 --save-a link.img --keys ''", false, &err), 0) << err;
    lstat(s.at("link.img").c_str(), &st);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(s.at("disk.img.bak")), s.original);
    EXPECT_EQ(slurp(s.at("disk.img")).size(), 737280u);
    EXPECT_EQ(s.run("--save-a new.img --keys ''", false, &err, "umask 077;"), 0) << err;
    EXPECT_EQ(stat_of(s.at("new.img")).st_mode & 0777, 0600u);
}

// A name that holds a newline is shown quoted and escaped: every message stays one line.
TEST(ImageOwner, ANameWithANewlineKeepsEveryMessageOneLine) {
    Scene s;
    const std::string odd = "two\nlines.img";
    rename(s.at("disk.img").c_str(), s.at(odd).c_str());
    chmod(s.at(odd).c_str(), 0444);
    std::string err;
    EXPECT_EQ(s.run("--drive-a \"$(printf 'two\\nlines.img')\" --keys ''", false, &err), 0);
    EXPECT_EQ(err, "disklens: A: 'two\\nlines.img' is write-protected for this session: it has no write permission "
                   "(chmod u+w gives it one)\n");
    EXPECT_EQ(s.run("--drive-a \"$(printf 'two\\nlines.img')x\" --keys ''", false, &err), 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("'two\\nlines.imgx': No such file or directory"), std::string::npos) << err;
}

}  // namespace
