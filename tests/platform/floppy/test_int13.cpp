// The BIOS diskette service on this controller and these drives.
#include "platform/floppy/fdc_bench.h"

#include "platform/board/board.h"
#include "platform/media/builtin_media.h"
#include "platform/media/disk.h"
#include "platform/formats/image_file.h"
#include "support/scratch.h"
#include "platform/session/save_image.h"
#include "platform/app/machine_media.h"

namespace fdctest {
namespace {

// Runs INT 13h on the rig's machine and hands back the registers as the service left them. AH
// holds the function and AL the sector count, CH the cylinder and CL the sector, DH the head and
// DL the drive; ES:BX is the buffer.
Regs int13(Rig& rig, int ax, int bx, int cx, int dx, int es = 0) {
    Regs r;
    r.ax = static_cast<std::uint16_t>(ax);
    r.bx = static_cast<std::uint16_t>(bx);
    r.cx = static_cast<std::uint16_t>(cx);
    r.dx = static_cast<std::uint16_t>(dx);
    r.es = static_cast<std::uint16_t>(es);
    rig.m->call_interrupt(0x13, r);
    return r;
}

TEST(Int13, DriveParameters) {
    struct Case {
        int type;
        // Empty means BL reports the fitted type. A number takes its place, and -1 leaves BL as
        // the caller set it. CH and CL still follow the drive: type 4 answering 6 gives 79 and 18.
        std::optional<int> answer;
        int bl, ch, cl;
    } cases[] = {
        {4, {}, 4, 79, 18}, {2, {}, 2, 79, 15}, {1, {}, 1, 39, 9}, {3, {}, 3, 79, 9},
        {5, {}, 5, 79, 36}, {4, 0, 0, 79, 18},  {4, -1, 0xAB, 79, 18}, {4, 6, 6, 79, 18},
    };
    for (const Case& c : cases) {
        pc::MachineOptions o;
        o.drive[0].fitted = true;
        o.drive[0].type = c.type;
        o.drive[0].bios_answer = c.answer;
        // With the drive empty, the answer can come only from its type and bios_answer.
        o.drive[0].medium.kind = pc::MediumSpec::Kind::NONE;
        std::string error;
        pc::MediaSession media;
        auto m = pc::build_machine_with_media(o, media, &error);
        ASSERT_TRUE(m) << error;
        pc::MachineScope scope(*m);
        Regs r;
        r.ax = 0x0800;
        // ABh is a marker in BL, so the -1 case can tell an untouched register from one set to 0.
        r.bx = 0x00AB;
        r.dx = 0x0000;
        m->call_interrupt(0x13, r);
        EXPECT_FALSE(r.carry);
        EXPECT_EQ(r.ah(), 0);
        EXPECT_EQ(r.bl(), c.bl);
        EXPECT_EQ(r.ch(), c.ch);
        EXPECT_EQ(r.cl(), c.cl);
        // DH is the highest head number, so 1 means two heads.
        EXPECT_EQ(r.dh(), 1);
        EXPECT_EQ(r.dl(), 1);  // one drive fitted
    }
}

// Without a drive type the drive fitted is the one the medium was made for, read from its
// tracks whatever file format holds them; a given type still wins.
TEST(Int13, DriveFittedFromTheMediumsTracks) {
    struct Case {
        const char* builtin;  // "" for a disk with nothing formatted
        const char* ext;
        int type;             // given type, 0 for none
        int bl;
    } cases[] = {
        {"1200", "hfe", 0, 2}, {"360", "imd", 0, 1}, {"720", "dmk", 0, 3}, {"2880", "mfi", 0, 5},
        {"1440", "hfe", 0, 4}, {"1200", "img", 0, 2}, {"360", "hfe", 0, 1}, {"", "mfi", 0, 4},
        {"1200", "hfe", 4, 4}, {"360", "imd", 2, 2},
        {"k4", "", 0, 4},      {"360", "", 0, 1},  // built-in disks, held in memory
    };
    std::string dir = scratch::case_dir("int13");
    for (const Case& c : cases) {
        // Cases that differ only in the given type share a path, such as fit-1200.hfe for types 0
        // and 4; the later one saves over the file. Without an extension the path only labels the
        // trace.
        std::string path = dir + "/fit-" + (*c.builtin ? c.builtin : "blank") + "." + c.ext;
        SCOPED_TRACE(path + " type " + std::to_string(c.type));
        std::string error;
        pc::MachineOptions o;
        o.drive[0].fitted = true;
        o.drive[0].type = c.type;
        if (*c.ext) {
            std::unique_ptr<pc::Disk> disk = *c.builtin ? pc::make_builtin_disk(c.builtin, &error)
                                                        : std::make_unique<pc::Disk>();
            ASSERT_TRUE(disk) << error;
            // The extension picks the file format, so the ext column decides which encoder and
            // decoder the tracks pass through.
            ASSERT_TRUE(pc::save_image(*disk, path, pc::format_from_extension(path), &error)) << error;
            o.drive[0].medium.kind = pc::MediumSpec::Kind::FILE;
            o.drive[0].medium.path = path;
        } else {
            o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
            o.drive[0].medium.builtin = c.builtin;
        }
        pc::MediaSession media;
        auto m = pc::build_machine_with_media(o, media, &error);
        ASSERT_TRUE(m) << error;
        pc::MachineScope scope(*m);
        Regs r;
        r.ax = 0x0800;
        r.dx = 0x0000;
        m->call_interrupt(0x13, r);
        EXPECT_FALSE(r.carry);
        EXPECT_EQ(r.bl(), c.bl);
    }
}

TEST(Int13, ReadSectorsAndTheirErrors) {
    Rig rig;
    // Sectors 1 to 3 of cylinder 0 head 0 are the first 1536 bytes of this image, so memory and
    // image compare at the same offsets.
    std::vector<std::uint8_t> image = pc::empty_fat12_image("1.44M");
    // Cylinder 0, head 0, sector 1, three sectors into 2000:0000.
    Regs r = int13(rig, 0x0203, 0x0000, 0x0001, 0x0000, 0x2000);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(r.al(), 3);
    for (int i = 0; i < 3 * 512; ++i) ASSERT_EQ(rig.mem(0x20000 + static_cast<std::uint32_t>(i)), image[static_cast<std::size_t>(i)]);
    // Byte 41h of the BIOS data area keeps the status of the last diskette operation.
    EXPECT_EQ(rig.m->bda(0x41), 0);
    // Sector 13h is 19, one past the 18 on a track. Two sectors at 2000:FF00 run from 2FF00h to
    // 302FFh and cross the 64 KB line at 30000h, which a DMA transfer cannot do.
    struct Case {
        const char* what;
        int ax, bx, cx, dx, es;
        int status;
    } cases[] = {
        {"sector not found", 0x0201, 0, 0x0013, 0x0000, 0x2000, 0x04},
        {"DMA boundary", 0x0202, 0xFF00, 0x0001, 0x0000, 0x2000, 0x09},
        {"no such drive", 0x0201, 0, 0x0001, 0x0001, 0x2000, 0x80},
        {"bad function", 0x0500, 0, 0, 0, 0, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r = int13(rig, c.ax, c.bx, c.cx, c.dx, c.es);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ah(), c.status);
    }
    // A reset of drive 0 must succeed straight after the failed calls and leave no old status in
    // AH.
    r = int13(rig, 0x0000, 0, 0, 0x0000);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ah(), 0);
}

TEST(Int13, FindsTheRateOfTheMedium) {
    struct Case {
        const char* medium;
        int type;
        const char* geometry;
        int cylinder, sectors_per_track;
    } cases[] = {
        {"builtin:720", 4, "720K", 0, 9},
        {"builtin:360", 2, "360K", 0, 9},
        {"builtin:360", 2, "360K", 1, 9},  // double steps in the 1.2 MB drive
        {"builtin:1440", 5, "1.44M", 2, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.medium);
        Rig rig(c.medium, c.type);
        std::vector<std::uint8_t> image = pc::empty_fat12_image(c.geometry);
        // Make the sector recognisable where it lies in the image.
        std::size_t lba = static_cast<std::size_t>(c.cylinder * 2 * c.sectors_per_track) * 512;
        // Tracks are indexed by the medium's own cylinders: cylinder 1 of the 360K disk is track 1
        // here, though the 1.2 MB drive steps twice to reach it.
        std::vector<pc::TrackRecord> recs = pc::scan_track(rig.disk().track(c.cylinder, 0));
        Regs r = int13(rig, 0x0201, 0x0000, (c.cylinder << 8) | 1, 0x0000, 0x2000);
        EXPECT_FALSE(r.carry);
        EXPECT_EQ(r.ah(), 0);
        // The variable lba is a byte offset: cylinder 1 of the 360K disk starts at 1 * 2 * 9 * 512
        // = 9216. In a boot sector, byte 21 is the media descriptor, which differs between disk
        // formats.
        EXPECT_EQ(rig.mem(0x20000 + 21), image[lba + 21]);
        EXPECT_EQ(rig.mem(0x20000 + 511), recs[0].data[511]);
    }
}

TEST(Int13, NoMediumTimesOut) {
    // The drive is fitted but empty, and the read must end with the same status 80h as one from a
    // drive that does not exist.
    Rig rig("none");
    Regs r = int13(rig, 0x0201, 0x0000, 0x0001, 0x0000, 0x2000);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ah(), 0x80);
}

}  // namespace
}  // namespace fdctest
