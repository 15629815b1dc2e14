// The registry of image formats answers the same way whichever question is asked first: a
// format's extensions name it, the file its save makes is recognised as it (by content
// alone, within its size cap) and loads back, the files this system makes in it are named so
// that they are taken for it again, and the lossless files go to the formats that keep what
// the disk has. A session whose save of an SCP image fails names its recovery file .scp.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/flux/flux.h"
#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/formats/registry.h"
#include "platform/media/standard_layouts.h"
#include "platform/session/image_owner.h"
#include "platform/session/run_files.h"
#include "support/scratch.h"

namespace pc {
namespace {

std::vector<std::string> extensions_of(const Format& f) {
    std::vector<std::string> out;
    std::istringstream in(f.extensions);
    for (std::string e; in >> e;) out.push_back(e);
    return out;
}

TEST(FormatRegistry, EveryFormatAnswersTheSameWay) {
    std::set<ImageFormat> ids;
    std::set<std::string> extensions;
    const Disk disk = standard_disk(*geometry_by_name("720K"), nullptr);
    for (const Format* f : image_formats()) {
        SCOPED_TRACE(f->name);
        EXPECT_TRUE(ids.insert(f->id).second) << "listed twice";
        EXPECT_EQ(&format_of(f->id), f);
        ASSERT_TRUE(f->identify);
        EXPECT_GT(f->size_cap, 0u);
        EXPECT_LE(f->size_cap, largest_size_cap());
        // Every extension names this format, in any case, and no other format.
        for (const std::string& e : extensions_of(*f)) {
            EXPECT_TRUE(extensions.insert(e).second) << e << " names two formats";
            EXPECT_EQ(format_from_extension("dir.x/disk" + e), f->id) << e;
            std::string upper = e;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(format_from_extension("DISK" + upper), f->id) << upper;
            EXPECT_NE(known_image_extensions().find(e), std::string::npos) << e;
        }
        // A format is written exactly when it has a capacity rule; what it makes is named by
        // one of its own extensions, recognised as it by content alone and loaded back.
        EXPECT_EQ(f->save != nullptr, f->capacity.holder != nullptr);
        if (!f->save) {
            EXPECT_EQ(f->fallback_rank, 0);
            continue;
        }
        // (A format with no extension of its own, plain DSK, is known by its content alone.)
        if (*f->extensions) {
            EXPECT_EQ(format_from_extension(std::string("x") + recovery_extension(f->id)), f->id);
        }
        std::string content, error;
        ASSERT_TRUE(encode_image(disk, f->id, &content, &error)) << error;
        EXPECT_LE(content.size(), f->size_cap);
        EXPECT_EQ(identify_image("no-extension", content), f->id);
        EXPECT_EQ(identify_image("named.otherwise", content), f->id);
        if (f->identify_by == IdentifyBy::SIGNATURE) EXPECT_EQ(identify_signature(content.substr(0, 16)), f->id);
        else EXPECT_EQ(identify_signature(content.substr(0, 16)), ImageFormat::UNKNOWN);
        ImageFormat back_as = ImageFormat::UNKNOWN;
        std::unique_ptr<Disk> back = decode_image("disk", content, &back_as, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back_as, f->id);
        EXPECT_TRUE(format_holds(f->id, disk, &error)) << error;
    }
    EXPECT_EQ(std::string(format_of(ImageFormat::UNKNOWN).name), "unknown");
    EXPECT_EQ(format_from_extension("disk.raw"), ImageFormat::UNKNOWN);  // stream files and raw data alike
    EXPECT_EQ(format_from_extension("disk"), ImageFormat::UNKNOWN);
    EXPECT_EQ(format_from_extension("a.hfe/disk"), ImageFormat::UNKNOWN);
}

TEST(FormatRegistry, LosslessFilesGoToFormatsThatKeepWhatTheDiskHas) {
    const Disk sectors = standard_disk(*geometry_by_name("1.44M"), nullptr);
    EXPECT_EQ(lossless_fallback_order(sectors), (std::vector<ImageFormat>{ImageFormat::HFE, ImageFormat::MFI}));
    std::string content, error;
    ASSERT_TRUE(encode_image(sectors, ImageFormat::SCP, &content, &error)) << error;
    std::unique_ptr<Disk> captured = decode_image(ImageFormat::SCP, content, &error);
    ASSERT_TRUE(captured && flux_of(*captured)) << error;
    EXPECT_EQ(lossless_fallback_order(*captured), std::vector<ImageFormat>{ImageFormat::SCP});
}

TEST(FormatRegistry, AnScpImageWhoseSaveFailsGoesToAnScpRecoveryFile) {
    const std::string dir = scratch::case_dir("registry");
    const std::string bin = DISKLENS_BINARY;
    ASSERT_EQ(std::system(("cd " + dir + " && " + bin + " --drive-a builtin:360 --keys '' --save-a disk.scp").c_str()), 0);
    // The image changed behind the session's back: the save goes to a recovery file, named
    // with the extension the registry gives SCP.
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    RunFiles run;
    ImageOwner owner(run, "the image in drive A:");
    std::string content, error;
    ASSERT_TRUE(owner.load(dir + "/disk.scp", {}, 1 << 26, &content, &error)) << error;
    owner.plan_saves(true, content.size(), {});
    ASSERT_TRUE(owner.writable()) << owner.protect_reason();
    std::ofstream(dir + "/disk.scp", std::ios::app) << "x";
    EXPECT_FALSE(owner.save(content, recovery_extension(ImageFormat::SCP)));
    unsetenv("XDG_STATE_HOME");
    const std::vector<std::string> lines = owner.exit_lines();
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    const std::string folder = dir + "/state/disklens/disk.scp-";
    const std::size_t at = last.find(folder);
    ASSERT_NE(at, std::string::npos) << last;
    EXPECT_EQ(last.substr(last.size() - 4), ".scp") << last;
}

}  // namespace
}  // namespace pc
