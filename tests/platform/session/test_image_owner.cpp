// The user's image file through whole sessions of the binary: the backup kept before the
// first change, files that cannot or must not be changed loaded write-protected with one
// line, names that keep meaning what they meant, one writer per image, failed saves kept
// in a recovery file with status 4, and inputs that are not image files refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/session/file_replace.h"
#include "platform/session/image_owner.h"
#include "support/scratch.h"

namespace {

const std::string BIN = DISKLENS_BINARY;
// FORMAT with every default answer: cylinder 0 of drive A: is rewritten at once.
const std::string FORMAT_KEYS = "'9<Enter><Enter><Enter><Enter><Enter><Enter>'";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

int sh(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

// A folder of its own for each case, open to the unprivileged user, with a 1.44 MB image.
struct Scene {
    std::string dir;
    std::string original;
    Scene() {
        dir = scratch::make("owner");
        chmod(dir.c_str(), 0777);
        sh("cd " + dir + " && " + BIN + " --save-a disk.img --keys ''");
        original = slurp(dir + "/disk.img");
    }
    ~Scene() { sh("chmod -R u+w " + dir + " 2>/dev/null; rm -rf " + dir); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    // Runs the binary in the folder (as nobody when asked); its status, stderr in `err`.
    int run(const std::string& args, bool nobody, std::string* err, const std::string& prefix = "") const {
        std::string cmd = "cd " + dir + " && " + prefix + " XDG_STATE_HOME=" + dir + "/state " +
                          (nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") + "timeout 20 " +
                          BIN + " " + args + " >/dev/null 2>" + dir + "/err.txt";
        int status = sh(cmd);
        *err = slurp(dir + "/err.txt");
        return status;
    }
};

struct FileCase {
    const char* name;
    bool nobody;
    std::function<std::string(Scene&)> setup;  // returns the options of the run
    int status;
    bool changed;        // disk.img (or its link target) holds the session's change
    bool backup;         // disk.img.bak is the file as it was
    const char* says;    // on standard error
    int uid = -1;        // the owner disk.img has after the run (-1: not looked at)
};

TEST(ImageOwner, FileSystemCases) {
    const std::string drive = "--drive-a disk.img --keys " + FORMAT_KEYS;
    const FileCase cases[] = {
        {"writable: changed, the old file kept", false,
         [&](Scene& s) {
             std::ofstream(s.at(".disk.img.dltmp-a1B2c3")) << "left by a crash";
             return drive;
         },
         0, true, true, "kept as"},
        {"writable as nobody", true, [&](Scene& s) { sh("chown 65534 " + s.at("disk.img")); return drive; },
         0, true, true, "kept as"},
        {"someone else's file changed by root: its owner and group kept", false,
         [&](Scene& s) { sh("chown 65534:65534 " + s.at("disk.img")); return drive; }, 0, true, true, "kept as",
         65534},
        {"--no-backup", false, [&](Scene&) { return drive + " --no-backup"; }, 0, true, false, ""},
        {"no write bit, even for root", false, [&](Scene& s) { chmod(s.at("disk.img").c_str(), 0444); return drive; },
         0, false, false, "no write permission"},
        {"someone else's file", true, [&](Scene&) { return drive; }, 0, false, false, "may not change it"},
        {"a folder nobody may write", true,
         [&](Scene& s) {
             sh("chown 65534 " + s.at("disk.img"));
             chmod(s.dir.c_str(), 0755);
             return drive;
         },
         0, false, false, "no temporary file"},
        {"a name with no room for the temporary name", false,
         [&](Scene& s) {
             const std::string longname(240, 'n');
             rename(s.at("disk.img").c_str(), s.at(longname + ".img").c_str());
             symlink((longname + ".img").c_str(), s.at("disk.img").c_str());
             return drive;
         },
         0, false, false, "no room"},
        {"a folder where the backup goes", false,
         [&](Scene& s) { mkdir(s.at("disk.img.bak").c_str(), 0755); return drive; }, 0, false, false,
         "no backup can be made"},
        {"a second name (hard link)", false,
         [&](Scene& s) { link(s.at("disk.img").c_str(), s.at("other.img").c_str()); return drive; }, 0, false,
         false, "2 names"},
        {"a symbolic link: saved through to its target", false,
         [&](Scene& s) {
             mkdir(s.at("real").c_str(), 0777);
             rename(s.at("disk.img").c_str(), s.at("real/disk.img").c_str());
             symlink("real/disk.img", s.at("disk.img").c_str());
             return drive;
         },
         0, true, true, "kept as"},
        {"a file-size limit below the image's size: known at load", false, [&](Scene&) { return drive; }, 0, false,
         false, "file-size limit (ulimit -f)"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        std::string args = c.setup(s), err;
        // The size limit is the shell's, for the binary only (in 1 KiB blocks).
        const std::string prefix = std::string(c.name).find("limit") != std::string::npos ? "ulimit -f 1000;" : "";
        EXPECT_EQ(s.run(args, c.nobody, &err, prefix), c.status) << err;
        const bool linked = std::string(c.name).find("symbolic") != std::string::npos;
        const std::string image = linked ? s.at("real/disk.img") : s.at("disk.img");
        if (exists(image)) {
            EXPECT_EQ(slurp(image) != s.original, c.changed);
        }
        if (c.uid >= 0) {
            struct stat st {};
            stat(image.c_str(), &st);
            EXPECT_EQ(st.st_uid, static_cast<uid_t>(c.uid));
            EXPECT_EQ(st.st_gid, static_cast<gid_t>(c.uid));
        }
        if (linked) {
            struct stat st {};
            lstat(s.at("disk.img").c_str(), &st);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        const std::string bak = image + ".bak";
        EXPECT_EQ(exists(bak) && slurp(bak) == s.original, c.backup);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_FALSE(exists(s.at(".disk.img.dltmp-a1B2c3")));
        if (c.status == 4) {
            EXPECT_EQ(sh("ls -A " + s.dir + " | grep -q dltmp"), 1) << "a temporary file was left";
        }
    }
}

// A full file system, then the same one read-only (a small tmpfs; only where this user may
// mount one).
TEST(ImageOwner, FullAndReadOnlyFileSystems) {
    Scene s;
    const std::string mnt = s.at("mnt");
    mkdir(mnt.c_str(), 0777);
    if (sh("mount -t tmpfs -o size=2m none " + mnt + " 2>/dev/null") != 0) GTEST_SKIP() << "no tmpfs mount here";
    sh("cp " + s.at("disk.img") + " " + mnt + "/disk.img");
    std::string err;
    // No room for the new file beside the old: known at load, before any work is spent.
    EXPECT_EQ(s.run("--drive-a mnt/disk.img --keys " + FORMAT_KEYS, false, &err), 0);
    EXPECT_NE(err.find("write-protected for this session: no room for a save"), std::string::npos) << err;
    EXPECT_EQ(slurp(mnt + "/disk.img"), s.original);
    EXPECT_EQ(sh("ls -A " + mnt + " | grep -q dltmp"), 1) << "a temporary file was left";
    sh("mount -o remount,ro " + mnt);
    EXPECT_EQ(s.run("--drive-a mnt/disk.img --keys " + FORMAT_KEYS, false, &err), 0);
    EXPECT_NE(err.find("read-only file system"), std::string::npos) << err;
    EXPECT_EQ(slurp(mnt + "/disk.img"), s.original);
    sh("umount " + mnt);
}

TEST(ImageOwner, ASecondSessionLoadsWriteProtected) {
    Scene s;
    int fd = open(s.at("disk.img").c_str(), O_RDWR);
    ASSERT_TRUE(pc::lock_file(fd));  // as a living session holds it
    std::string err;
    EXPECT_EQ(s.run("--drive-a disk.img --keys " + FORMAT_KEYS, false, &err), 0);
    close(fd);
    EXPECT_NE(err.find("another session"), std::string::npos) << err;
    EXPECT_EQ(slurp(s.at("disk.img")), s.original);
}

// A file changed or removed behind the session's back is not replaced: the session's disk
// goes to the recovery file, and so do its later saves.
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
        const std::string recovery = lines[1].substr(lines[1].rfind(' ') + 1);
        EXPECT_EQ(recovery.rfind(s.dir + "/state/disklens/", 0), 0u) << lines[1];
        EXPECT_EQ(slurp(recovery), "third");
        EXPECT_EQ(slurp(s.at("disk.img.bak")), s.original);
        unsetenv("XDG_STATE_HOME");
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
        "--keys-file dir.img",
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
    stat(s.at("new.img").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
