// Saving on the virtual PC: a file whose format cannot hold the changed medium is never
// overwritten with less, the change goes losslessly beside it and the user is told which
// file; a damaged, copy-protected looking track reads the same through the controller after
// a round trip through HFE and MFI; a run that changes nothing touches no file.
#include "formats_fixture.h"
#include "platform/floppy/fdc_bench.h"
#include "platform/floppy/floppy.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"

namespace pc {
namespace {

using namespace pc::test;
using fdctest::BUFFER;
using fdctest::Rig;

// Nine 1024-byte sectors on cylinder 0 head 0 by FORMAT through the ports.
void format_odd_track(Rig& rig) {
    std::vector<std::uint8_t> table;
    for (int r = 1; r <= 9; ++r) table.insert(table.end(), {0, 0, static_cast<std::uint8_t>(r), 3});
    rig.fill_memory(BUFFER, table);
    rig.dma(0x4A, 36);
    rig.send({0x4D, 0x00, 3, 9, 0x35, 0xF6});
    ASSERT_EQ(rig.finish()[0], 0);
}

std::string save_to(const Disk& d, const std::string& name, ImageFormat f) {
    const std::string path = scratch_dir() + "/" + name;
    std::string err;
    EXPECT_TRUE(save_image(d, path, f, &err)) << err;
    return path;
}

// A raw image refuses the disk: nothing is written.
void expect_refused_as_raw(const Disk& d, const std::string& name) {
    const std::string path = scratch_dir() + "/" + name;
    unlink(path.c_str());
    std::string err;
    EXPECT_FALSE(save_image(d, path, ImageFormat::RAW, &err));
    EXPECT_FALSE(have_file(path)) << err;
}

TEST(LosslessSave, RawImageKeptAndChangeSavedBeside) {
    const StandardGeometry* g = geometry_by_name("1.44M");
    std::vector<std::uint8_t> image = pattern_bytes(static_cast<std::size_t>(g->image_bytes), 21);
    const std::string path = scratch_dir() + "/odd.img", beside = scratch_dir() + "/odd.hfe";
    unlink(beside.c_str());
    write_all(path, std::string(image.begin(), image.end()));
    std::vector<std::string> notices;
    {
        Rig rig(path);
        rig.select(0);
        format_odd_track(rig);
        rig.end_session(&notices);
    }
    EXPECT_EQ(read_all(path), std::string(image.begin(), image.end()));  // never overwritten
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(beside), std::string::npos) << notices[0];
    ImageFormat f = ImageFormat::UNKNOWN;
    std::string err;
    std::unique_ptr<Disk> saved = load_image(beside, &f, &err);
    ASSERT_TRUE(saved) << err;
    EXPECT_EQ(f, ImageFormat::HFE);
    std::vector<TrackRecord> recs = scan_track(saved->track(0, 0));
    ASSERT_EQ(recs.size(), 9u);
    EXPECT_EQ(recs[8].n, 3);
    // Everything else is the raw image's.
    Disk raw = standard_disk(*g, image.data());
    for (int c = 1; c < 80; ++c) EXPECT_EQ(findings(saved->track(c, 1)), findings(raw.track(c, 1))) << c;
}

TEST(LosslessSave, ChangeAtOneMbitGoesToMfiAndNoUserFileIsOverwritten) {
    const std::string path = save_to(standard_disk(*geometry_by_name("2.88M"), nullptr), "ed.img",
                                     ImageFormat::RAW);
    const std::string taken = scratch_dir() + "/ed.mfi", mine = scratch_dir() + "/ed-2.mfi";
    write_all(taken, "somebody else's file");
    unlink(mine.c_str());
    std::vector<std::string> notices;
    {
        Rig rig(path, 5);
        rig.select(3);
        format_odd_track(rig);
        rig.end_session(&notices);
    }
    EXPECT_EQ(read_all(taken), "somebody else's file");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(mine), std::string::npos) << notices[0];
    std::string err;
    std::unique_ptr<Disk> saved = load_image(mine, nullptr, &err);
    ASSERT_TRUE(saved) << err;
    EXPECT_EQ(saved->track(0, 0).rate_kbps, 1000);
    EXPECT_EQ(scan_track(saved->track(0, 0)).size(), 9u);
}

TEST(LosslessSave, BuiltInDiskThatTheSaveFileCannotHoldGoesBesideIt) {
    const std::string target = scratch_dir() + "/copy.img", beside = scratch_dir() + "/copy.hfe";
    unlink(target.c_str());
    unlink(beside.c_str());
    std::vector<std::string> notices;
    {
        Rig rig("builtin:1440", 4, false, FdcFamily::I82077AA, target);
        rig.select(0);
        format_odd_track(rig);
        rig.end_session(&notices);
    }
    EXPECT_FALSE(have_file(target));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(beside), std::string::npos) << notices[0];
    std::string err;
    std::unique_ptr<Disk> saved = load_image(beside, nullptr, &err);
    ASSERT_TRUE(saved) << err;
    EXPECT_EQ(scan_track(saved->track(0, 0)).size(), 9u);
}

TEST(LosslessSave, ImdKeepsWhatItCanAndSaysWhatItCannot) {
    Disk d = standard_disk(*geometry_by_name("720K"), nullptr);
    const std::string path = save_to(d, "kept.imd", ImageFormat::IMD), beside = scratch_dir() + "/kept.hfe";
    unlink(beside.c_str());
    const std::string before = read_all(path);
    std::vector<std::string> notices;
    {
        Rig rig(path, 3);
        rig.set_track(1, 0, tricky_disk().track(1, 0));
        rig.disk().changed = true;
        rig.end_session(&notices);
    }
    EXPECT_EQ(read_all(path), before);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("ID with a CRC error"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(beside), std::string::npos) << notices[0];
}

// READ ID twenty times round the track, then READ DATA and READ DELETED DATA of every
// sector number found: the result bytes and a sum of the data, as a program sees them.
std::string controller_view(Rig& rig) {
    std::ostringstream o;
    rig.select(2);  // 250 kbit/s
    rig.seek(1);
    std::set<int> numbers;
    for (int i = 0; i < 20; ++i) {
        rig.send({0x4A, 0x00});
        for (int b : rig.finish()) o << b << ' ';
        o << '\n';
    }
    for (int r = 1; r <= 9; ++r)
        for (int op : {0x46, 0x4C}) {
            for (std::uint32_t i = 0; i < 512; ++i) rig.m->memory.write8(BUFFER + i, 0);
            rig.dma(0x46, 512);
            rig.data_command(op, 0, 1, 0, r, 2, r, 0x2A);
            o << "R" << r << " op " << op << ": ";
            for (int b : rig.finish()) o << b << ' ';
            unsigned sum = 0;
            for (std::uint32_t i = 0; i < 512; ++i) sum = sum * 31 + rig.mem(BUFFER + i);
            o << "sum " << sum << '\n';
        }
    return o.str();
}

// A WRITE DATA of sector 8 given only 100 bytes by DMA and stopped by a controller reset
// once the count has run out, as a program cuts a write short.
Track write_cut_short(const Disk& d) {
    const std::string path = scratch_dir() + "/cut.mfi";
    std::string err;
    EXPECT_TRUE(save_image(d, path, ImageFormat::MFI, &err)) << err;
    Rig rig(path, 3);
    rig.select(2);
    rig.seek(1);
    rig.fill_memory(BUFFER, std::vector<std::uint8_t>(512, 0xC3));
    rig.dma(0x4A, 100);
    rig.data_command(0x45, 0, 1, 0, 8, 2, 8, 0x2A);
    for (int i = 0; i < 2000000 && rig.dma_count() != 0xFFFF && (rig.msr() & 0xC0) != 0xC0; ++i) {}
    port_out(0x3F2, 0x18);
    rig.spend(10 * fdctest::NS_PER_MS);
    port_out(0x3F2, 0x1C);
    return rig.disk().track(1, 0);
}

TEST(LosslessSave, DamagedTrackReadsTheSameAfterHfeAndMfi) {
    Disk d = tricky_disk();
    d.track(1, 0) = write_cut_short(d);
    std::vector<TrackRecord> recs = scan_track(d.track(1, 0));
    ASSERT_EQ(recs.size(), 9u);
    EXPECT_EQ(recs[7].r, 8);
    EXPECT_FALSE(recs[7].data_crc_ok);  // the cut-short write
    EXPECT_EQ(recs[7].data[0], 0xC3);  // its first bytes reached the medium
    expect_refused_as_raw(d, "tricky.img");
    std::string expected;
    {
        Rig rig("builtin:720", 3);
        rig.set_track(1, 0, d.track(1, 0));
        expected = controller_view(rig);
    }
    EXPECT_NE(expected.find(" 64 32 "), std::string::npos) << "a data CRC error is among them";
    for (ImageFormat f : {ImageFormat::HFE, ImageFormat::MFI}) {
        const std::string path = save_to(d, std::string("tricky.") + (f == ImageFormat::HFE ? "hfe" : "mfi"), f);
        Rig rig(path, 3);
        EXPECT_EQ(controller_view(rig), expected) << image_format_name(f);
    }
    std::string why;
    EXPECT_FALSE(format_holds(ImageFormat::RAW, d, &why));
}

TEST(LosslessSave, RunThatChangesNothingTouchesNoFile) {
    Disk d = tricky_disk();
    for (ImageFormat f : {ImageFormat::HFE, ImageFormat::MFI, ImageFormat::IMD, ImageFormat::DMK}) {
        const std::string path = save_to(d, std::string("still.") + image_format_name(f), f);
        const std::string before = read_all(path);
        std::vector<std::string> notices;
        {
            Rig rig(path, 3);
            rig.select(2);
            rig.dma(0x46, 512);
            rig.data_command(0x46, 0, 0, 0, 1, 2, 9, 0x2A);
            rig.finish();
            rig.end_session(&notices);
        }
        EXPECT_TRUE(notices.empty()) << image_format_name(f);
        EXPECT_TRUE(read_all(path) == before) << image_format_name(f);
    }
}

}  // namespace
}  // namespace pc
