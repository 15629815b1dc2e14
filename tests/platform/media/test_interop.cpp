// Images other people's tools make and read: a FAT diskette made by mkfs.fat, converted by us
// to every format, comes back from floptool and dsktrans as the same raw image; DMK from
// dsk2dmk, IMD from dsktrans and MFI from floptool read back as their raw images here.
// Each test is skipped where its tool is not installed.
#include "formats_fixture.h"
#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/session/save_image.h"
#include "platform/session/convert_output.h"

namespace pc {
namespace {

using namespace pc::test;

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A freshly made FAT file system of `kb` kilobytes, with files of varied content on it.
std::string fat_image(int kb) {
    const std::string path = scratch_dir() + "/fat" + std::to_string(kb) + ".img";
    if (have_file(path)) return path;
    EXPECT_TRUE(run("mkfs.fat -C -n DISKLENS -i 12345678 " + path + " " + std::to_string(kb)));
    // Fill the data area with a pattern so that no sector is all one byte.
    std::string image = read_all(path);
    std::vector<std::uint8_t> fill = pattern_bytes(image.size(), static_cast<std::uint32_t>(kb));
    for (std::size_t i = 33 * 512; i < image.size(); ++i) image[i] = static_cast<char>(fill[i]);
    write_all(path, image);
    return path;
}

std::string raw_of(const std::string& image_path) {
    std::string err;
    std::unique_ptr<Disk> d = load_image(image_path, nullptr, &err);
    EXPECT_TRUE(d) << err;
    if (!d) return {};
    std::string out;
    EXPECT_TRUE(format_holds(ImageFormat::RAW, *d, &err)) << err;
    const std::string raw = image_path + ".raw.img";
    EXPECT_TRUE(save_image(*d, raw, ImageFormat::RAW, &err)) << err;
    return read_all(raw);
}

TEST(Interop, OurImagesReadBackByFloptoolAndDsktrans) {
    if (!have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    struct Case {
        int kb;
        const char* ext;
        const char* reader;  // how the other tool turns our file into a raw image
    } cases[] = {
        {1440, "hfe", "floptool flopconvert hfe pc IN OUT"},
        {1440, "mfi", "floptool flopconvert mfi pc IN OUT"},
        {1440, "imd", "floptool flopconvert imd pc IN OUT"},
        {1440, "dmk", "floptool flopconvert dmk pc IN OUT"},
        {720, "dmk", "floptool flopconvert dmk pc IN OUT"},
        {1440, "imd", "dsktrans -itype imd -otype raw IN OUT"},
        {720, "imd", "dsktrans -itype imd -otype raw IN OUT"},
    };
    int ran = 0;
    for (const Case& k : cases) {
        std::string reader = k.reader;
        const std::string tool = reader.substr(0, reader.find(' '));
        if (!have_tool(tool)) continue;
        const std::string fat = fat_image(k.kb);
        const std::string ours = fat + "." + k.ext, back = ours + ".back";
        std::string err;
        ASSERT_EQ(convert_forced(fat, ours, false, &err), 0) << err;
        unlink(back.c_str());
        reader.replace(reader.find("IN"), 2, ours);
        reader.replace(reader.find("OUT"), 3, back);
        EXPECT_TRUE(run(reader)) << reader;
        EXPECT_TRUE(read_all(back) == read_all(fat)) << reader;
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "neither floptool (mame-tools) nor dsktrans (libdsk-utils) is installed";
}

TEST(Interop, ImagesOfOtherToolsReadHere) {
    if (!have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    struct Case {
        int kb;
        const char* ext;
        const char* writer;  // how the other tool makes its image from the raw one
    } cases[] = {
        {720, "dmk", "dsk2dmk IN OUT"},
        {720, "imd", "dsktrans -itype raw -otype imd -format ibm720 IN OUT"},
        {1440, "imd", "dsktrans -itype raw -otype imd -format ibm1440 IN OUT"},
        {1440, "mfi", "floptool flopconvert pc mfi IN OUT"},
        {720, "mfi", "floptool flopconvert pc mfi IN OUT"},
    };
    int ran = 0;
    for (const Case& k : cases) {
        std::string writer = k.writer;
        const std::string tool = writer.substr(0, writer.find(' '));
        if (!have_tool(tool)) continue;
        const std::string fat = fat_image(k.kb);
        const std::string theirs = fat + ".theirs." + k.ext;
        unlink(theirs.c_str());
        writer.replace(writer.find("IN"), 2, fat);
        writer.replace(writer.find("OUT"), 3, theirs);
        ASSERT_TRUE(run(writer)) << writer;
        EXPECT_TRUE(raw_of(theirs) == read_all(fat)) << writer;
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "none of dsk2dmk, dsktrans, floptool is installed";
}

}  // namespace
}  // namespace pc
