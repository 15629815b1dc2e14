// The files a user names for output, --save-a and --convert's OUT, have the owner an image
// has: a file another session holds is not written, nor is one that changed since it was
// looked at or last written, nor the input itself by any name; a file that cannot be written
// is refused before anything is done; a file replaced is kept as NAME.bak (a copy), and its
// format is that of the file the name leads to; temporary files of killed runs go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>

#include "platform/media/standard_layouts.h"
#include "platform/session/file_replace.h"
#include "platform/session/media_session.h"
#include "platform/session/session_scene.h"

namespace {

using namespace scene;

TEST(Outputs, AFileAnotherSessionHoldsIsNotWritten) {
    Scene s;
    sh("cp " + s.at("disk.img") + " " + s.at("other.img"));
    int fd = open(s.at("disk.img").c_str(), O_RDWR);
    ASSERT_TRUE(pc::lock_file(fd));  // as a living session holds its image
    std::string err;
    EXPECT_EQ(s.run("--convert other.img disk.img --force", false, &err), 2);
    EXPECT_NE(err.find("disk.img: not written: another session has it open for writing"), std::string::npos) << err;
    EXPECT_EQ(s.run("--save-a disk.img --keys ''", false, &err), 2);
    EXPECT_NE(err.find("another session has it open for writing"), std::string::npos) << err;
    close(fd);
    EXPECT_EQ(slurp(s.at("disk.img")), s.original);
    EXPECT_FALSE(exists(s.at("disk.img.bak")));

    // A session's backup is held as long as the session: no other session writes it.
    setenv("XDG_STATE_HOME", s.at("state").c_str(), 1);
    pc::RunFiles run;
    pc::ImageOwner owner(run, "the image in drive A:");
    std::string content, error;
    ASSERT_TRUE(owner.load(s.at("disk.img"), {}, 1 << 22, &content, &error)) << error;
    owner.plan_saves(true, content.size(), {});
    ASSERT_TRUE(owner.save(std::string(content.size(), 'n'), ".img"));
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(s.run("--drive-a disk.img.bak --keys '" + FORMAT + "'", false, &err), 0);
    EXPECT_NE(err.find("disk.img.bak is write-protected for this session: another session has it open for writing"),
              std::string::npos)
        << err;
    EXPECT_EQ(slurp(s.at("disk.img.bak")), s.original);
}

// A --save file changed behind the session between two of its saves is not overwritten:
// the disk goes to the recovery file, status 4; so does a new --save file whose name another
// program took before the first save.
TEST(Outputs, ASaveFileChangedBetweenSavesIsNotOverwritten) {
    const std::function<void(const std::string&)> meddle[] = {
        [](const std::string& p) { std::ofstream(p, std::ios::app) << "written by someone else"; },
        [](const std::string& p) { unlink(p.c_str()); std::ofstream(p) << "made by someone else"; },
    };
    for (bool existed : {true, false}) {
        for (const auto& m : meddle) {
            Scene s;
            const std::string target = s.at("out.img");
            if (existed) sh("cp " + s.at("disk.img") + " " + target);
            setenv("XDG_STATE_HOME", s.at("state").c_str(), 1);
            pc::MediaSession media;
            pc::DriveFiles files[2];
            files[0].save_to = target;
            std::string error;
            ASSERT_TRUE(media.open(files, &error)) << error;
            pc::Disk disk = pc::standard_disk(*pc::geometry_by_name("1.44M"), nullptr);
            ASSERT_TRUE(media.media_ready(&disk, nullptr, &error)) << error;
            if (existed) {  // written once by the session, then meddled with
                disk.changed = true;
                media.medium_changed(0, disk);
                EXPECT_FALSE(media.save_failed());
            }
            m(target);
            const std::string theirs = slurp(target);
            disk.changed = true;
            media.medium_changed(0, disk);
            media.finish(&disk, nullptr);
            unsetenv("XDG_STATE_HOME");
            EXPECT_TRUE(media.save_failed());
            EXPECT_EQ(slurp(target), theirs);
            const std::vector<std::string> lines = media.exit_lines();
            ASSERT_FALSE(lines.empty());
            const std::string& last = lines.back();
            EXPECT_NE(last.find(existed ? "another program changed it during the session"
                                        : "another program made a file of that name during the session"),
                      std::string::npos)
                << last;
            ASSERT_EQ(s.recovery_files().size(), 1u);
            EXPECT_EQ(slurp(s.recovery_files()[0]).size(), 1474560u);
        }
    }
}

struct TargetCase {
    const char* name;
    std::function<void(Scene&)> setup;
    const char* says;
};

// Targets that cannot or must not be replaced: refused with one line and status 2 by
// --save-a and by --convert --force alike, before anything is written, and nothing claimed.
TEST(Outputs, TargetsThatCannotBeReplacedAreRefusedFirst) {
    const TargetCase cases[] = {
        {"no write bit", [](Scene& s) { chmod(s.at("t.img").c_str(), 0444); },
         "t.img: not written: it has no write permission"},
        {"immutable", [](Scene& s) { sh("chattr +i " + s.at("t.img")); }, "t.img: not written: it is immutable"},
        {"a second name", [](Scene& s) { link(s.at("t.img").c_str(), s.at("t2.img").c_str()); },
         "t.img: not written: it has 2 names (hard links)"},
        {"an immutable backup in the way",
         [](Scene& s) {
             std::ofstream(s.at("t.img.bak")) << "kept";
             sh("chattr +i " + s.at("t.img.bak"));
         },
         "t.img: not written: t.img.bak beside it cannot be replaced: it is immutable"},
        {"a folder nobody may write (as nobody)",
         [](Scene& s) {
             sh("chown 65534 " + s.at("t.img"));
             chmod(s.dir.c_str(), 0755);
         },
         "not written: no temporary file can be made in its folder"},
        {"a file-size limit", nullptr, "bytes a save writes: raise it"},
    };
    for (const TargetCase& c : cases) {
        for (const char* how : {"--save-a t.img --keys ''", "--convert other.img t.img --force"}) {
            SCOPED_TRACE(std::string(c.name) + ": " + how);
            Scene s;
            sh("cp " + s.at("disk.img") + " " + s.at("t.img") + " && cp " + s.at("disk.img") + " " + s.at("other.img"));
            std::ofstream(s.at("t.img"), std::ios::app) << "its own";
            const std::string before = slurp(s.at("t.img"));
            if (c.setup) c.setup(s);
            const bool nobody = std::string(c.name).find("nobody") != std::string::npos;
            const bool limited = std::string(c.name).find("limit") != std::string::npos;
            std::string err;
            EXPECT_EQ(s.run(how, nobody, &err, limited ? "ulimit -f 1000;" : ""), 2) << err;
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(err.find("kept as"), std::string::npos) << err;
            EXPECT_EQ(slurp(s.at("t.img")), before);
            EXPECT_TRUE(temporaries(s.dir).empty());
        }
    }
    // A folder on a read-only file system, and one the user may not write, for a new file.
    Scene s;
    std::string why, err;
    if (!s.tmpfs("mnt", "1m", &why)) GTEST_SKIP() << why;
    sh("mount -o remount,ro " + s.at("mnt"));
    EXPECT_EQ(s.run("--save-a mnt/new.img --keys ''", false, &err), 2);
    EXPECT_NE(err.find("--save-a mnt/new.img: not written: it is on a read-only file system"), std::string::npos) << err;
    mkdir(s.at("closed").c_str(), 0755);
    EXPECT_EQ(s.run("--drive-a disk.img --save-a closed/new.img --keys ''", true, &err), 2);
    EXPECT_NE(err.find("--save-a closed/new.img: not written: no temporary file can be made in its folder closed"),
              std::string::npos)
        << err;
}

// --convert IN OUT where OUT is IN by another name: refused, IN as it was. OUT's format is
// that of the file its name leads to.
TEST(Outputs, AConversionNeverWritesOverItsInput) {
    Scene s;
    std::string err;
    ASSERT_EQ(s.run("--convert disk.img a.hfe", false, &err), 0) << err;
    const std::string hfe = slurp(s.at("a.hfe"));
    symlink("a.hfe", s.at("link.img").c_str());
    link(s.at("a.hfe").c_str(), s.at("hard.img").c_str());
    for (const char* out : {"link.img", "hard.img", "a.hfe", "./a.hfe"}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(s.run(std::string("--convert a.hfe ") + out + " --force", false, &err), 2);
        EXPECT_NE(err.find(std::string(out) + ": not written: it is the input"), std::string::npos) << err;
        EXPECT_EQ(slurp(s.at("a.hfe")), hfe);
    }
    // Nor through the backup a replace keeps.
    sh("cp " + s.at("disk.img") + " " + s.at("z.img"));
    EXPECT_EQ(s.run("--convert z.img other.img", false, &err), 0);
    sh("cp " + s.at("z.img") + " " + s.at("z.img.bak"));
    EXPECT_EQ(s.run("--convert z.img.bak z.img --force", false, &err), 2);
    EXPECT_NE(err.find("no backup can be made: z.img.bak is the input"), std::string::npos) << err;
    // A link named .img that leads to an HFE file is written as HFE, through the link.
    unlink(s.at("hard.img").c_str());
    EXPECT_EQ(s.run("--convert disk.img link.img --force", false, &err), 0) << err;
    std::string said = err;
    EXPECT_EQ(slurp(s.at("a.hfe")).compare(0, 8, "HXCPICFE"), 0);
    EXPECT_NE(said.find("link.img: the file it replaced is kept as"), std::string::npos) << said;
    EXPECT_EQ(slurp(s.at("a.hfe.bak")), hfe);
    struct stat st {};
    lstat(s.at("link.img").c_str(), &st);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A replaced output's backup is a copy of its own, made once; temporary files that killed
// runs left for the output and its backup go, those a living process holds stay.
TEST(Outputs, BackupsAreCopiesAndLeftoversOfKilledRunsGo) {
    Scene s;
    sh("cp " + s.at("disk.img") + " " + s.at("t.img"));
    std::ofstream(s.at("t.img"), std::ios::app) << "its own";
    const std::string before = slurp(s.at("t.img"));
    std::ofstream(s.at(".t.img.dltmp-k1LLed")) << "a killed --convert";
    std::ofstream(s.at(".t.img.bak.dltmp-k1LLed")) << "a killed backup";
    int held = open(s.at(".t.img.dltmp-L1v1ng").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(pc::lock_file(held));
    std::string err;
    EXPECT_EQ(s.run("--drive-a builtin:1440 --save-a t.img --keys '" + FORMAT + "'", false, &err), 0) << err;
    EXPECT_NE(err.find("A: t.img: the file it replaced is kept as t.img.bak\n"), std::string::npos) << err;
    EXPECT_EQ(slurp(s.at("t.img.bak")), before);
    EXPECT_FALSE(same_inode(s.at("t.img"), s.at("t.img.bak")));
    EXPECT_EQ(temporaries(s.dir), std::vector<std::string>{".t.img.dltmp-L1v1ng"});
    close(held);
    // The next run keeps the backup it finds the first time it replaces the file, and says so.
    EXPECT_EQ(s.run("--drive-a builtin:720 --save-a t.img --keys ''", false, &err), 0) << err;
    EXPECT_NE(err.find("(it replaced an older t.img.bak)"), std::string::npos) << err;
    EXPECT_TRUE(temporaries(s.dir).empty());
}

// The same disk saves to the same bytes in every run, in every format (an IMD's header
// date and an SCP's footer times too), wherever and whenever it is saved.
TEST(Outputs, TheSameDiskSavesToTheSameBytesInEveryRun) {
    Scene s;
    std::string err;
    const char* exts[] = {".imd", ".img", ".hfe", ".mfi", ".dmk", ".scp"};
    for (const char* first : {"a", "b"}) {
        for (const char* ext : exts)
            ASSERT_EQ(s.run("--drive-a builtin:720 --save-a " + std::string(first) + ext + " --keys '" + FORMAT + "'",
                            false, &err),
                      0)
                << err;
        if (*first == 'a') sleep(1);  // a second later: a clock in the files would show
    }
    for (const char* ext : exts) EXPECT_TRUE(slurp(s.at(std::string("a") + ext)) == slurp(s.at(std::string("b") + ext))) << ext;
    EXPECT_EQ(slurp(s.at("a.imd")).compare(0, 31, "IMD 1.18: 01/01/1980 00:00:00\r\n"), 0);
}

}  // namespace
