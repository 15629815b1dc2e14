// --image-info and --convert: the report shows what is odd about a track at a glance; a
// conversion that would lose something is refused with one line and exit status 2 unless
// --lossy, and leaves no file behind.
#include <sys/wait.h>

#include "formats_fixture.h"
#include "platform/media/image_file.h"
#include "platform/media/image_tools.h"

namespace pc {
namespace {

using namespace pc::test;

std::string tricky_hfe() {
    const std::string path = scratch_dir() + "/tricky.hfe";
    std::string err;
    EXPECT_TRUE(save_image(tricky_disk(), path, ImageFormat::HFE, &err)) << err;
    return path;
}

TEST(ImageTools, InfoShowsWhatIsOddOnATrack) {
    std::string out, err;
    ASSERT_EQ(image_info_main(tricky_hfe(), &out, &err), 0) << err;
    const char* expected[] = {
        "tricky.hfe: HFE image, 80 cylinders, 2 heads, writable\n",
        "cylinder 1 head 0: MFM at 250 kbit/s, 300 rpm, 6250 bytes, index mark at byte 92, 9 sector IDs\n",
        "    C   H   R   N  mark     ID CRC  data CRC  ID at  data at  notes\n",
        "    1   0   1   2  data     good    good        158      206\n",
        "    1   0   2   2  deleted  good    good        ",
        "deleted data mark\n",
        "    1   0   4   2  data     good    BAD    ",
        "data damaged or written over\n",
        "    1   0   5   2  data     BAD     good   ",
        "ID damaged: a controller skips it\n",
        "    1   0   6   2  -        good    -     ",
        "no data field after the ID\n",
        "sector number seen before on this track\n",
        "cylinder 79 head 1: MFM at 250 kbit/s, 300 rpm, 6250 bytes, index mark at byte 92, 9 sector IDs\n",
    };
    for (const char* e : expected) EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out.substr(0, 3000);
    EXPECT_EQ(out.find("cylinder 80"), std::string::npos);

    Disk blank;
    blank.cylinders = 1;
    EXPECT_EQ(describe_disk(blank), "cylinder 0 head 0: unformatted\ncylinder 0 head 1: unformatted\n");
}

TEST(ImageTools, ConvertRefusesLossUnlessTold) {
    const std::string in = tricky_hfe();
    struct Case {
        const char* out;
        bool lossy;
        int status;
        const char* says;
    } cases[] = {
        {"t.imd", false, 2, "cannot hold"},
        {"t.img", false, 2, "cannot hold"},
        {"t.img", true, 2, "unreadable or deleted"},  // a raw image cannot be forced
        {"t.xyz", false, 2, "cannot tell the image format"},
        {"t.imd", true, 0, "written without what IMD images cannot hold: IMD cannot keep the ID"},
        {"t.mfi", false, 0, ""},
        {"t.dmk", false, 0, ""},
    };
    for (const Case& k : cases) {
        const std::string out = scratch_dir() + "/" + k.out;
        unlink(out.c_str());
        std::string err;
        EXPECT_EQ(convert_main(in, out, k.lossy, &err), k.status) << k.out;
        EXPECT_NE(err.find(k.says), std::string::npos) << k.out << ": " << err;
        EXPECT_EQ(err.find('\n'), std::string::npos);
        EXPECT_EQ(have_file(out), k.status == 0) << k.out;
    }
    // Through MFI and DMK and back to HFE: the same file.
    std::string err;
    const std::string back = scratch_dir() + "/back.hfe", back2 = scratch_dir() + "/back2.hfe";
    ASSERT_EQ(convert_main(scratch_dir() + "/t.mfi", back, false, &err), 0) << err;
    ASSERT_EQ(convert_main(scratch_dir() + "/t.dmk", back2, false, &err), 0) << err;
    EXPECT_TRUE(read_all(back) == read_all(in));
    EXPECT_TRUE(read_all(back2) == read_all(in));
    EXPECT_EQ(convert_main(scratch_dir() + "/missing.hfe", back, false, &err), 2);
    EXPECT_NE(err.find("missing.hfe"), std::string::npos);
}

TEST(ImageTools, CommandLineGivesOneLineAndStatusTwo) {
    if (!have_file(DISKLENS_BINARY)) GTEST_SKIP() << "disklens not built";
    const std::string in = tricky_hfe(), out = scratch_dir() + "/cli.imd", errfile = scratch_dir() + "/cli.err";
    unlink(out.c_str());
    int rc = std::system((std::string(DISKLENS_BINARY) + " --convert " + in + " " + out + " 2>" + errfile).c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 2);
    const std::string said = read_all(errfile);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("--lossy"), std::string::npos) << said;
    EXPECT_FALSE(have_file(out));
    rc = std::system((std::string(DISKLENS_BINARY) + " --convert " + in + " " + out + " --lossy 2>" + errfile).c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0) << read_all(errfile);
    EXPECT_TRUE(have_file(out));
}

}  // namespace
}  // namespace pc
