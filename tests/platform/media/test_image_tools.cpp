// --image-info and --convert: the report shows what is odd about a track at a glance; a
// conversion that would lose something is refused with one line and exit status 2 unless
// --lossy, and leaves no file behind.
#include <sys/wait.h>

#include "formats_fixture.h"
#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/session/save_image.h"
#include "platform/session/convert_output.h"

namespace pc {
namespace {

using namespace pc::test;

// Drives the image report and the converter through their entry points, image_info_main and
// convert_main, and at the end through the disklens program itself. Inputs are disks built in
// memory and saved to the scratch directory, or fixture files; most tests start from the one
// damaged track of tricky_disk, cylinder 1 head 0. A conversion is judged by three things
// together: its status (0 or 2), the text in said or err, and whether the output file exists.
// Since the scratch directory is shared, tests remove an output first where its absence matters.
std::string tricky_hfe() {
    const std::string path = scratch_dir() + "/tricky.hfe";
    std::string err;
    // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a function
    // returning a string.
    EXPECT_TRUE(save_image(tricky_disk(), path, ImageFormat::HFE, &err)) << err;
    return path;
}

TEST(ImageTools, InfoShowsWhatIsOddOnATrack) {
    std::string out, err;
    ASSERT_EQ(image_info_main(tricky_hfe(), &out, &err), 0) << err;
    // Each fragment is searched for on its own, so their order is not checked. The offsets agree
    // with the standard MFM layout: gap 80 + sync 12 puts the index mark at 92, 92 + 4 + 50 + 12
    // puts the first ID mark at 158, and 158 + 4 + 4 + 2 + 22 + 12 + 4 gives the first data byte
    // at 206.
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
    // Cylinders count from 0, so the report of an 80-cylinder disk ends at 79.
    EXPECT_EQ(out.find("cylinder 80"), std::string::npos);

    Disk blank;
    blank.cylinders = 1;
    // An unformatted track is an anomaly line too, as every other (a "!" line marks each).
    EXPECT_EQ(describe_disk(blank), "cylinder 0 head 0: unformatted\n    ! unformatted (no bytes)\n"
                                    "cylinder 0 head 1: unformatted\n    ! unformatted (no bytes)\n");
}

// Runs one conversion. force defaults to true so that a file left by an earlier conversion does
// not turn into a refusal; tests about existing files pass false. Both strings are cleared because
// callers reuse them, and old text could satisfy a later search.
int convert(const std::string& in, const std::string& out, bool lossy, std::string* said, std::string* err,
            bool force = true, bool check = false) {
    ConvertOptions o;
    o.lossy = lossy;
    o.force = force;
    o.check = check;
    said->clear();
    err->clear();
    return convert_main(in, out, o, said, err);
}

TEST(ImageTools, ConvertRefusesLossUnlessTold) {
    const std::string in = tricky_hfe();
    // The seven sectors in the raw refusal come from the track's nine IDs: sector 5 has a damaged
    // ID and one number occurs twice, which leaves 1-4 and 6-8. The gap in the numbering is what
    // --lossy cannot bridge.
    struct Case {
        const char* out;
        bool lossy;
        int status;
        const char* says;  // in the refusal, or in what a conversion that went through says
    } cases[] = {
        {"t.imd", false, 2, "\n  cylinder 1 head 0: IMD cannot keep an ID with a CRC error (sector 5)\n(--lossy converts anyway)"},
        {"t.img", false, 2, "\n  cylinder 1 head 0: sector 2 has a deleted data mark\n(--lossy does not convert either: cylinder 1 head 0 holds"},
        {"t.img", true, 2, "(--lossy does not convert either: cylinder 1 head 0 holds 7 sectors of 512 bytes (1-4, 6-8), where the other tracks hold 9 sectors of 512 bytes (1-9))"},
        {"t.xyz", false, 2, "cannot tell the image format"},
        {"t.imd", true, 0, "written as IMD image, 1 track changed\n  cylinder 1 head 0: sectors changed: IMD cannot keep an ID"},
        {"t.mfi", false, 0, "t.mfi: written as MFI image, everything kept\n"},
        {"t.dmk", false, 0, "t.dmk: written as DMK image, everything kept\n"},
    };
    for (const Case& k : cases) {
        const std::string out = scratch_dir() + "/" + k.out;
        // Without this a file from an earlier case or test would pass for output of this one.
        unlink(out.c_str());
        std::string said, err;
        EXPECT_EQ(convert(in, out, k.lossy, &said, &err), k.status) << k.out;
        // A refusal speaks through err, a finished conversion through said.
        EXPECT_NE((k.status ? err : said).find(k.says), std::string::npos) << k.out << ": " << err << said;
        EXPECT_EQ(have_file(out), k.status == 0) << k.out;
    }
    // Through MFI and DMK and back to HFE: the same file.
    std::string said, err;
    const std::string back = scratch_dir() + "/back.hfe", back2 = scratch_dir() + "/back2.hfe";
    // Needs the t.mfi and t.dmk that the last two cases above wrote.
    ASSERT_EQ(convert(scratch_dir() + "/t.mfi", back, false, &said, &err), 0) << err;
    ASSERT_EQ(convert(scratch_dir() + "/t.dmk", back2, false, &said, &err), 0) << err;
    // Comparing whole files is stricter than comparing sectors: damaged CRCs, the repeated ID and
    // the gaps must all have come through as well.
    EXPECT_TRUE(read_all(back) == read_all(in));
    EXPECT_TRUE(read_all(back2) == read_all(in));
    EXPECT_EQ(convert(scratch_dir() + "/missing.hfe", back, false, &said, &err), 2);
    EXPECT_NE(err.find("missing.hfe"), std::string::npos);
}

TEST(ImageTools, ConvertNeverReplacesAFileUnlessForcedAndChecksWithoutWriting) {
    const std::string in = tricky_hfe(), out = scratch_dir() + "/kept.mfi", lossy = scratch_dir() + "/dry.imd";
    // The content is no image at all, so any write to the file would show.
    write_all(out, "somebody's file");
    unlink(lossy.c_str());
    std::string said, err;
    EXPECT_EQ(convert(in, out, false, &said, &err, false), 2);
    EXPECT_NE(err.find("exists; not written (--force replaces it)"), std::string::npos) << err;
    EXPECT_EQ(read_all(out), "somebody's file");
    // A dry run writes nothing, over a file or not, and answers as the conversion would.
    EXPECT_EQ(convert(in, out, false, &said, &err, false, true), 0) << err;
    // The existing file does not make the dry run fail: the status stays 0 and the second line
    // says that --force would be needed.
    EXPECT_EQ(said, out + ": would be written as MFI image, everything kept\n(" + out + " exists: only --force replaces it)\n");
    EXPECT_EQ(read_all(out), "somebody's file");
    // The same dry run without and then with lossy: the refusal keeps its status 2, and the
    // accepted loss is reported in advance.
    EXPECT_EQ(convert(in, lossy, false, &said, &err, false, true), 2);
    EXPECT_NE(err.find("would not be written"), std::string::npos) << err;
    EXPECT_EQ(convert(in, lossy, true, &said, &err, false, true), 0);
    EXPECT_NE(said.find("would be written as IMD image, 1 track changed\n  cylinder 1 head 0"), std::string::npos) << said;
    EXPECT_FALSE(have_file(lossy));
    // Same input and output as the refused call at the top; only force differs.
    EXPECT_EQ(convert(in, out, false, &said, &err, true), 0) << err;
    EXPECT_NE(read_all(out), "somebody's file");
}

TEST(ImageTools, ConvertToFluxRefusesATrackLongerThanARevolution) {
    // Cylinder 3 head 1 holds sectors 19 to 24 past the index, where one revolution ends:
    // as one revolution of flux at its nominal timing (the track's own length at the drive's
    // speed) it does not read back.
    Disk d = standard_disk(*geometry_by_name("1.44M"), nullptr);
    Track& t = d.track(3, 1);
    // The extra sectors are written apart and then appended, so the 18 standard sectors stay as
    // they are. Each takes about 600 bytes, so the track grows from 12500 to roughly 16000 bytes,
    // still below the 32767 that HFE holds per side.
    TrackWriter w(Encoding::MFM);
    const std::vector<std::uint8_t> data(512, 0xE5);
    for (std::uint8_t r = 19; r <= 24; ++r) {
        w.put(0x4E, 40);
        w.put(0x00, 12);
        w.address_mark(MARK_ID);
        // Cylinder, head, number and size code; 2 stands for 128 << 2 = 512 bytes. Numbers 19 to
        // 24 follow on from the standard 1 to 18, so none occurs twice.
        const std::uint8_t id[4] = {3, 1, r, 2};
        w.field(id, 4);
        // Must come directly after the field: an MFM CRC covers the address mark and the field up
        // to its last byte.
        w.crc();
        w.put(0x4E, 22);
        w.put(0x00, 12);
        w.address_mark(MARK_DATA);
        w.field(data.data(), 512);
        w.crc();
    }
    t.bytes.insert(t.bytes.end(), w.bytes.begin(), w.bytes.end());
    // marks runs parallel to bytes, one entry per byte, so both must grow by the same amount.
    t.marks.insert(t.marks.end(), w.marks.begin(), w.marks.end());
    const std::string in = scratch_dir() + "/long.hfe", out = scratch_dir() + "/long.scp";
    std::string said, err;
    ASSERT_TRUE(save_image(d, in, ImageFormat::HFE, &err)) << err;
    EXPECT_EQ(convert(in, out, false, &said, &err), 2);
    EXPECT_NE(err.find("not written: SCP flux images cannot hold"), std::string::npos) << err;
    EXPECT_NE(err.find("\n  cylinder 3 head 1: not kept as it is"), std::string::npos) << err;
    // The other side of the cylinder is a standard track and must not be blamed.
    EXPECT_EQ(err.find("cylinder 3 head 0"), std::string::npos) << err;
    EXPECT_FALSE(have_file(out));
    EXPECT_EQ(convert(in, out, true, &said, &err), 0) << err;
    EXPECT_NE(said.find("1 track changed\n  cylinder 3 head 1: "), std::string::npos) << said;
    // A disk of standard tracks goes to flux whole.
    const std::string plain = scratch_dir() + "/plain.scp";
    // The damaged track of this disk passes without lossy: bad CRCs and deleted marks are only
    // cells to a flux image.
    EXPECT_EQ(convert(tricky_hfe(), plain, false, &said, &err), 0) << err;
    EXPECT_NE(said.find("everything kept"), std::string::npos) << said;
}

// A 1.44 MB disk whose cylinder 0 head 0 was formatted at 1 Mbit/s.
Disk disk_with_a_1mbit_track() {
    Disk d = standard_disk(*geometry_by_name("1.44M"), nullptr);
    d.track(0, 0) = standard_track(*geometry_by_name("2.88M"), 0, 0, nullptr);
    return d;
}

TEST(ImageTools, LossyNamesEveryTrackItChangesAndNothingElseChanges) {
    const std::string in = scratch_dir() + "/w.mfi";
    std::string said, err;
    const Disk d = disk_with_a_1mbit_track();
    // MFI serves as the source because it can hold tracks of different data rates on one disk.
    ASSERT_TRUE(save_image(d, in, ImageFormat::MFI, &err)) << err;
    for (const char* name : {"L.dmk", "L.hfe", "L.imd"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch_dir() + "/" + name;
        ASSERT_EQ(convert(in, out, true, &said, &err), 0) << err;
        // Two line ends are the summary and one track line, so no second track can have been
        // named.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
        EXPECT_NE(said.find("1 track changed\n  cylinder 0 head 0: left out: "), std::string::npos) << said;
        ImageFormat f;
        std::unique_ptr<Disk> back = load_image(out, &f, &err);
        ASSERT_TRUE(back) << err;
        // The track left out comes back without any sector, not with sectors at a wrong rate.
        EXPECT_TRUE(scan_track(back->track(0, 0)).empty());
        for (int c = 0; c < 80; ++c)
            for (int h = 0; h < 2; ++h)
                if (c || h) {
                    ASSERT_EQ(findings(back->track(c, h)), findings(d.track(c, h))) << c << "/" << h;
                    // 500 kbit/s for the 0.2 s of a 300 rpm revolution is 100000 bits, or 12500
                    // bytes.
                    ASSERT_EQ(back->track(c, h).size(), 12500u) << c << "/" << h;
                }
    }
    // Nothing but 1 Mbit/s tracks: HFE would hold none of them, so even --lossy refuses.
    const std::string ed = scratch_dir() + "/ed.img", hfe = scratch_dir() + "/ed.hfe";
    ASSERT_TRUE(save_image(standard_disk(*geometry_by_name("2.88M"), nullptr), ed, ImageFormat::RAW, &err));
    unlink(hfe.c_str());
    for (bool lossy : {false, true}) {
        // The 50000 bytes in the message: 1000 kbit/s gives 25000 bytes a revolution, and HFE
        // stores two cells for each data bit, which doubles that.
        EXPECT_EQ(convert(ed, hfe, lossy, &said, &err), 2);
        // The 160 tracks with one reason are one line.
        EXPECT_NE(err.find("\n  cylinders 0-79, both heads: HFE v1 holds no 1000 kbit/s track: it needs 50000 bytes a "
                           "side and a side holds at most 32767 (.mfi holds it)\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        // The hint must be missing here, since --lossy would be refused just the same.
        EXPECT_EQ(err.find("(--lossy converts anyway)"), std::string::npos);
        EXPECT_FALSE(have_file(hfe));
    }
}

TEST(ImageTools, LossyRawWritesTheSectorsOfAUniformDisk) {
    const std::string hfe = fixtures_dir() + "/525-2dd-cpm.hfe", raw = fixtures_dir() + "/525-2dd-cpm.raw";
    if (!have_file(hfe) || !have_file(raw)) GTEST_SKIP() << "no fixtures";
    const std::string out = scratch_dir() + "/cpm.img";
    std::string said, err;
    EXPECT_EQ(convert(hfe, out, false, &said, &err), 2);
    EXPECT_NE(err.find("\n  cylinders 0-39, both heads: sector 1 of 256 bytes: raw images hold 512\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("(--lossy converts anyway)"), std::string::npos);
    // The size is what lets this work: 40 x 2 x 16 sectors of 256 bytes are 327680 bytes, exactly
    // as many as 40 x 2 x 8 sectors of 512. The data is kept in order, but the result reads back
    // as another kind of disk, which the messages below must say.
    ASSERT_EQ(convert(hfe, out, true, &said, &err), 0) << err;
    EXPECT_TRUE(read_all(out) == read_all(raw));
    EXPECT_EQ(said.substr(0, said.find('\n')),
              out + ": written as a raw sector image of 327680 bytes; it reads back as a 320K PC disk (40 x 2 x 8 "
                    "sectors of 512 bytes), 80 tracks changed");  // the 80 tracks; the disk's own note not counted
    EXPECT_EQ(said.substr(said.find('\n')),
              "\n  the disk: track pitch: a 320K raw image is a 48 tpi disk, this one has 96 tpi tracks"
              "\n  cylinders 0-39, both heads: sectors changed: sector 1 of 256 bytes: raw images hold 512\n");
    // A disk of mixed sector sizes is refused even so.
    const std::string mixed = scratch_dir() + "/mixed.hfe";
    Disk d = standard_disk(*geometry_by_name("720K"), nullptr);
    TrackLayout l;
    l.rate_kbps = 250;
    l.gaps = controller_gaps(Encoding::MFM, 250, 0x50);
    for (int r = 1; r <= 9; ++r) {
        SectorLayout s;
        // The IDs match the place of the track, cylinder 3 head 1, so that the size of sector 4 is
        // the only thing out of line: code 1 is 256 bytes, code 2 is 512.
        s.c = 3;
        s.h = 1;
        s.r = static_cast<std::uint8_t>(r);
        s.n = r == 4 ? 1 : 2;
        l.sectors.push_back(s);
    }
    d.track(3, 1) = build_track(l);
    ASSERT_TRUE(save_image(d, mixed, ImageFormat::HFE, &err));
    // (A new name: cpm.img took the read-only mode of the fixture it was made from.)
    EXPECT_EQ(convert(mixed, scratch_dir() + "/mixed.img", true, &said, &err), 2);
    EXPECT_NE(err.find("--lossy does not convert either: cylinder 3 head 1 holds sectors of 512 and 256 bytes, where the "
                       "other tracks hold 9 sectors of 512 bytes (1-9)"),
              std::string::npos)
        << err;
}

TEST(ImageTools, CommandLineRefusesWithStatusTwoAndReplacesOnlyWithForce) {
    if (!have_file(DISKLENS_BINARY)) GTEST_SKIP() << "disklens not built";
    const std::string in = tricky_hfe(), out = scratch_dir() + "/cli.imd", errfile = scratch_dir() + "/cli.err";
    unlink(out.c_str());
    // std::system returns a wait status, not the exit code, hence WIFEXITED and WEXITSTATUS.
    // Standard error goes to a file so that the refusal can be read back.
    int rc = std::system((std::string(DISKLENS_BINARY) + " --convert " + in + " " + out + " 2>" + errfile).c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 2);
    const std::string said = read_all(errfile);
    EXPECT_NE(said.find("not written: IMD images cannot hold"), std::string::npos) << said;
    EXPECT_NE(said.find("\n  cylinder 1 head 0: "), std::string::npos) << said;
    EXPECT_NE(said.find("\n(--lossy converts anyway)\n"), std::string::npos) << said;
    EXPECT_FALSE(have_file(out));
    const std::string outfile = scratch_dir() + "/cli.out";
    // The two streams go to separate files: the report of a finished conversion is expected on
    // standard output, refusals on standard error.
    rc = std::system((std::string(DISKLENS_BINARY) + " --convert " + in + " " + out + " --lossy >" + outfile + " 2>" +
                      errfile).c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0) << read_all(errfile);
    EXPECT_TRUE(have_file(out));
    EXPECT_NE(read_all(outfile).find(out + ": written as IMD image, 1 track changed\n"), std::string::npos);
    // The output exists now: only --force replaces it.
    rc = std::system((std::string(DISKLENS_BINARY) + " --convert " + in + " " + out + " --lossy 2>" + errfile).c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 2);
    // The same command as the refused one, with --force added.
    rc = std::system((std::string(DISKLENS_BINARY) + " --convert " + in + " " + out + " --lossy --force >/dev/null 2>" +
                      errfile).c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0) << read_all(errfile);
}

}  // namespace
}  // namespace pc
