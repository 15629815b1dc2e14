// CopyQM reading: files made from the format's documented layout decode to the same
// sectors here as in libdsk (gw reads no CopyQM); a body cut short leaves the format
// filler; a damaged header or body is named.
#include "archive_writers.h"
#include "peers.h"
#include "platform/formats/cqm.h"

namespace pc::test {
namespace {

// Turns raw images into CopyQM files and checks what cqm_load makes of them. cqm_of_raw fills a
// CqmFile from an image and its size in kilobytes, leaving 80 cylinders, 2 heads and 512-byte
// sectors at their defaults, so the image must have exactly that shape. cqm_file encodes it, and
// our_raw flattens the loaded disk for comparison with the starting bytes.
CqmFile cqm_of_raw(const std::string& raw, int kb) {
    CqmFile q;
    q.image.assign(raw.begin(), raw.end());
    q.sectors = kb == 720 ? 9 : kb == 1200 ? 15 : 18;
    q.density = kb == 720 ? 0 : 1;
    q.drive_type = kb == 720 ? 3 : kb == 1200 ? 2 : 4;
    return q;
}

TEST(Cqm, GeneratedFilesDecodeAlikeHereAndInLibdsk) {
    if (!have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    int peers = 0;
    for (int kb : {720, 1200, 1440})
        for (bool comment : {false, true}) {
            const std::string raw = read_all(varied_fat_image(kb));
            CqmFile q = cqm_of_raw(raw, kb);
            if (comment) q.comment = "copied for the archive\r\n";
            const std::string file = scratch_dir() + "/gen" + std::to_string(kb) + (comment ? "c" : "") + ".cqm";
            write_all(file, cqm_file(q));
            if (have_tool("dsktrans")) {
                EXPECT_TRUE(peer_raw("dsktrans", "copyqm", file) == raw) << "libdsk: " << file;
                ++peers;
            }
            std::string err;
            std::unique_ptr<Disk> d = cqm_load(read_all(file), &err);
            ASSERT_TRUE(d) << err;
            EXPECT_TRUE(our_raw(*d) == raw) << file;
            EXPECT_EQ(d->track(0, 0).rate_kbps, kb == 720 ? 250 : 500);
            EXPECT_EQ(d->track(0, 0).rpm, kb == 1200 ? 360 : 300);
        }
    // The skip comes after the loop, so our own reader is checked even where no peer can confirm
    // the files.
    if (peers == 0) GTEST_SKIP() << "dsktrans (libdsk-utils) is not here to check the files";
}

TEST(Cqm, BodyCutShortLeavesTheFormatFiller) {
    std::string raw(737280, '\0');
    const std::vector<std::uint8_t> noise = pattern_bytes(raw.size(), 4);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(noise[i]);
    CqmFile q = cqm_of_raw(raw, 720);
    // 4708 bytes are missing: 732572 of 737280 remain, so sector 1430, counted from 0, keeps 412
    // bytes and takes 100 of filler. cqm_file computes its CRC over the kept bytes only, so the
    // shortened body still matches it.
    q.cut = 9 * 512 + 100;  // the copy stopped in the middle of a sector
    std::string err;
    std::unique_ptr<Disk> d = cqm_load(cqm_file(q), &err);
    ASSERT_TRUE(d) << err;
    std::string want = raw;
    std::fill(want.end() - static_cast<long>(q.cut), want.end(), '\xF6');
    EXPECT_TRUE(our_raw(*d) == want);
}

TEST(Cqm, DamagedPartsAreNamed) {
    std::string raw(737280, '\x11');
    CqmFile q = cqm_of_raw(raw, 720);
    const std::string good = cqm_file(q);
    // The image is one repeated byte, so the body is only three-byte runs: a count word and the
    // value. Changing the last byte alters the data but not the run structure, which reaches the
    // CRC check; dropping it leaves a count without its value. Offset 0x40 lies within the 132
    // summed header bytes.
    struct Case {
        const char* what;
        std::string file;
        const char* says;
    } cases[] = {
        {"header", std::string(good).replace(0x40, 1, "x"), "does not match its checksum"},
        {"body", std::string(good).replace(good.size() - 1, 1, "\x12"), "the data does not match its CRC"},
        {"cut run", good.substr(0, good.size() - 1), "a run is cut short"},
        {"cut header", good.substr(0, 100), "the header is cut short"},
    };
    for (const Case& k : cases) {
        std::string err;
        EXPECT_FALSE(cqm_load(k.file, &err)) << k.what;
        EXPECT_NE(err.find(k.says), std::string::npos) << k.what << ": " << err;
    }
    // The unchanged file must load, or the refusals above would prove nothing about the damage.
    std::string err;
    EXPECT_TRUE(cqm_load(good, &err)) << err;
}

}  // namespace
}  // namespace pc::test
