// Two drives in one run: no file of the run is another's (a --save file that is an image of
// the run, a backup that would replace the other drive's image, one image in both drives),
// and the names the session chooses (the lossless copies beside, the recovery files) are
// its own, one per drive, each holding its own drive's disk.
#include <gtest/gtest.h>

#include <functional>

#include "platform/formats/image_file.h"
#include "platform/media/track_codec.h"
#include "platform/session/media_session.h"
#include "platform/session/session_scene.h"

namespace {

using namespace scene;

// The first data byte of cylinder `c` head 0 sector 1 of the image `path`.
int first_byte_of(const std::string& path, int c) {
    std::string error;
    std::unique_ptr<pc::Disk> d = pc::load_image(path, nullptr, &error);
    if (!d) return -1;
    for (const pc::TrackRecord& r : pc::scan_track(d->track(c, 0)))
        if (r.r == 1 && !r.data.empty()) return r.data[0];
    return -1;
}

// A 1.44 MB raw image whose cylinder 40 holds `fill`.
void write_raw(const std::string& path, char fill) {
    std::string bytes(1474560, '\0');
    std::fill(bytes.begin() + 40 * 2 * 18 * 512, bytes.begin() + 41 * 2 * 18 * 512, fill);
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TwoDrives, LosslessCopiesBesideAreOnePerDrive) {
    Scene s;
    write_raw(s.at("cut.img"), '\xAA');
    write_raw(s.at("b.img"), '\xBB');
    std::string err;
    ASSERT_EQ(s.run("--convert b.img cut.imd", false, &err), 0) << err;
    EXPECT_EQ(s.run("--drive-a cut.img --drive-b cut.imd --keys '" + CUT + "1" + CUT + "'", false, &err), 0) << err;
    EXPECT_NE(err.find("A: cut.img cannot hold the changes"), std::string::npos) << err;
    EXPECT_NE(err.find("beside it as cut.hfe\n"), std::string::npos) << err;
    EXPECT_NE(err.find("B: cut.imd cannot hold the changes"), std::string::npos) << err;
    EXPECT_NE(err.find("beside it as cut-2.hfe\n"), std::string::npos) << err;
    EXPECT_EQ(first_byte_of(s.at("cut.hfe"), 40), 0xAA);
    EXPECT_EQ(first_byte_of(s.at("cut-2.hfe"), 40), 0xBB);
    // A later session chooses past both, and past a name that leads nowhere.
    symlink("nowhere", s.at("cut-3.hfe").c_str());
    EXPECT_EQ(s.run("--drive-a cut.img --keys '" + CUT + "'", false, &err), 0) << err;
    EXPECT_NE(err.find("beside it as cut-4.hfe\n"), std::string::npos) << err;
    struct stat st {};
    EXPECT_EQ(lstat(s.at("cut-3.hfe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Both drives' saves fail (their images changed behind the session): two recovery files of
// two names, each holding its own drive's disk.
TEST(TwoDrives, RecoveryFilesAreOnePerDrive) {
    Scene s;
    mkdir(s.at("d1").c_str(), 0777);
    mkdir(s.at("d2").c_str(), 0777);
    write_raw(s.at("d1/x.img"), '\xAA');
    write_raw(s.at("d2/x.img"), '\xBB');
    setenv("XDG_STATE_HOME", s.at("state").c_str(), 1);
    pc::MediaSession media;
    pc::DriveFiles files[2];
    files[0].image = s.at("d1/x.img");
    files[1].image = s.at("d2/x.img");
    std::string error;
    ASSERT_TRUE(media.open(files, &error)) << error;
    std::unique_ptr<pc::Disk> a = media.take_disk(0), b = media.take_disk(1);
    ASSERT_TRUE(a && b);
    for (const char* name : {"d1/x.img", "d2/x.img"}) std::ofstream(s.at(name), std::ios::app) << "meddled";
    a->changed = b->changed = true;
    media.medium_changed(0, *a);
    media.medium_changed(1, *b);
    media.finish(a.get(), b.get());
    unsetenv("XDG_STATE_HOME");
    EXPECT_TRUE(media.save_failed());
    const std::vector<std::string> lines = media.exit_lines();
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::string> recovery;
    for (const std::string& l : lines) {
        EXPECT_NE(l.find("could not be saved (another program changed it during the session)"), std::string::npos) << l;
        recovery.push_back(l.substr(l.rfind(' ') + 1));
    }
    EXPECT_NE(recovery[0], recovery[1]);
    EXPECT_EQ(first_byte_of(recovery[0], 40), 0xAA);
    EXPECT_EQ(first_byte_of(recovery[1], 40), 0xBB);
}

// A full file system under both drives: each is write-protected at load, with its own line.
TEST(TwoDrives, AFullFileSystemProtectsBothAtLoad) {
    Scene s;
    std::string why;
    if (!s.tmpfs("mnt", "2m", &why)) GTEST_SKIP() << why;
    mkdir(s.at("mnt/d1").c_str(), 0777);
    mkdir(s.at("mnt/d2").c_str(), 0777);
    std::string err;
    ASSERT_EQ(s.run("--drive-a builtin:720 --save-a mnt/d1/x.img --keys ''", false, &err), 0) << err;
    sh("cp " + s.at("mnt/d1/x.img") + " " + s.at("mnt/d2/x.img"));
    const std::string before = slurp(s.at("mnt/d1/x.img"));
    EXPECT_EQ(s.run("--drive-a mnt/d1/x.img --drive-b mnt/d2/x.img --keys '" + FORMAT + "1" + FORMAT + "'", false,
                    &err),
              0)
        << err;
    EXPECT_NE(err.find("A: mnt/d1/x.img is write-protected for this session: no room for a save"), std::string::npos)
        << err;
    EXPECT_NE(err.find("B: mnt/d2/x.img is write-protected for this session: no room for a save"), std::string::npos)
        << err;
    EXPECT_EQ(slurp(s.at("mnt/d1/x.img")), before);
    EXPECT_EQ(slurp(s.at("mnt/d2/x.img")), before);
    EXPECT_TRUE(s.recovery_files().empty());
}

struct MeetCase {
    const char* name;
    std::function<void(Scene&)> setup;
    const char* args;
    int status;
    const char* says;
};

// Files of one run that would meet: refused before the session starts, or the drive that
// would lose write-protected, each with the true reason; disk.img is never lost.
TEST(TwoDrives, NoTwoFilesOfTheRunMeet) {
    const MeetCase cases[] = {
        {"--save-a of the image itself", nullptr, "--drive-a disk.img --save-a disk.img", 2,
         "--save-a disk.img: not written: it is the image in drive A:"},
        {"--save-b of drive A:'s image", nullptr, "--drive-a disk.img --drive-b other.img --save-b disk.img", 2,
         "--save-b disk.img: not written: it is the image in drive A:"},
        {"--save-b of a hard link of drive A:'s image",
         [](Scene& s) { link(s.at("disk.img").c_str(), s.at("second.img").c_str()); },
         "--drive-a disk.img --drive-b other.img --save-b second.img", 2,
         "--save-b second.img: not written: it is the image in drive A:"},
        {"--save-b of a symbolic link to drive A:'s image",
         [](Scene& s) { symlink("disk.img", s.at("link.img").c_str()); },
         "--drive-a disk.img --drive-b other.img --save-b link.img", 2, "not written: it is the image in drive A:"},
        {"--save-a and --save-b of one file", nullptr, "--save-a out.img --save-b ./out.img", 2,
         "--save-b ./out.img: not written: it is the --save-a file"},
        {"--save-b of drive A:'s backup", nullptr, "--drive-a disk.img --drive-b other.img --save-b disk.img.bak", 2,
         "--save-b disk.img.bak: not written: it is the backup of the image in drive A:"},
        {"a backup that would replace drive B:'s image",
         [](Scene& s) { sh("cp " + s.at("disk.img") + " " + s.at("disk.img.bak")); },
         "--drive-a disk.img --drive-b disk.img.bak", 0,
         "A: disk.img is write-protected for this session: no backup can be made: " },
        {"one image in both drives", nullptr, "--drive-a disk.img --drive-b disk.img", 0,
         "B: disk.img is write-protected for this session: it is also the image in drive A:, which saves it"},
        {"one image in both drives, A: write-protected by the user: B: writes it", nullptr,
         "--drive-a disk.img --read-only-a --drive-b disk.img", 0,
         "B: disk.img: the file as it was before this session is kept as disk.img.bak"},
        {"one image in both drives, by two names", [](Scene& s) { symlink("disk.img", s.at("link.img").c_str()); },
         "--drive-a disk.img --drive-b link.img", 0,
         "B: link.img is write-protected for this session: it is also the image in drive A:"},
    };
    for (const MeetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        sh("cp " + s.at("disk.img") + " " + s.at("other.img"));
        if (c.setup) c.setup(s);
        std::string err;
        EXPECT_EQ(s.run(std::string(c.args) + " --keys '" + FORMAT + "1" + FORMAT + "'", false, &err), c.status)
            << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        if (c.status == 2) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(slurp(s.at("disk.img")), s.original);
            EXPECT_FALSE(exists(s.at("disk.img.bak")));
        } else {
            // Whichever drive writes it, disk.img was saved once, with its backup the file as it was.
            const std::string bak = s.at("disk.img.bak");
            if (exists(bak) && std::string(c.name).find("backup") == std::string::npos) {
                EXPECT_EQ(slurp(bak), s.original);
            }
        }
    }
}

}  // namespace
