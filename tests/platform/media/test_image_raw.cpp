// Raw sector images: every standard size loads and saves byte for byte; a disk that no longer
// fits is refused and its file left alone; saving is atomic even when the process is killed.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/formats/capacity.h"
#include "platform/formats/image_file.h"
#include "platform/formats/raw.h"
#include "platform/media/standard_layouts.h"
#include "support/scratch.h"
#include "platform/session/save_image.h"

namespace pc {
namespace {

// Writes seeded byte patterns to files in a scratch directory, sends them through load_image,
// format_holds and save_image, and compares the file with the pattern afterwards. The same length
// and seed give the same bytes, so a test can rebuild the expected content instead of keeping a
// copy. The refusal test starts from a disk that fits and spoils it in one way per case; the kill
// test lets a forked child save in a loop and reads the file once the child is dead. The tests
// share the directory but use different file names.
std::string temp_dir() { return scratch::process_dir("media"); }

std::string pattern(long n, int seed) {
    std::string s(static_cast<std::size_t>(n), '\0');
    std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes bits 23 to 30 of x. The low bits of such a generator have short periods (bit 0
        // merely alternates), so they would make a weak pattern.
        c = static_cast<char>(x >> 23);
    }
    return s;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(RawImage, EveryStandardSizeRoundTrips) {
    for (const StandardGeometry& g : standard_geometries()) {
        SCOPED_TRACE(g.name);
        // The seed follows the size, for example 1474560 % 97 = 63.
        std::string content = pattern(g.image_bytes, static_cast<int>(g.image_bytes % 97));
        std::string path = temp_dir() + "/round.img";
        write_file(path, content);
        ImageFormat f = ImageFormat::UNKNOWN;
        std::string error;
        std::unique_ptr<Disk> d = load_image(path, &f, &error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(f, ImageFormat::RAW);
        EXPECT_EQ(d->cylinders, g.cylinders);
        // Compares addresses: the geometry found must be the table's own entry, not just one with
        // equal fields.
        EXPECT_EQ(raw_geometry_of(*d, nullptr), &g);
        ASSERT_TRUE(save_image(*d, path, ImageFormat::RAW, &error)) << error;
        EXPECT_TRUE(read_file(path) == content);
    }
}

TEST(RawImage, BadFilesGiveOneLineAndStayUntouched) {
    std::string truncated = temp_dir() + "/short.img";
    // One sector short of 1.44M: 1474048 bytes are 2879 whole sectors, so only the total gives the
    // file away.
    write_file(truncated, pattern(1474560 - 512, 1));
    std::string odd = temp_dir() + "/odd.bin";
    write_file(odd, pattern(1000, 2));
    struct Case {
        std::string path;
        const char* expect;
    } cases[] = {
        {temp_dir() + "/missing.img", "No such file"},
        {truncated, "not the size of any standard diskette"},
        {temp_dir(), "not a regular file"},
        {odd, "not a diskette image of any known format"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(load_image(c.path, nullptr, &error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_EQ(read_file(truncated), pattern(1474560 - 512, 1));
}

TEST(RawImage, DisksThatNoLongerFitAreRefused) {
    const StandardGeometry* g = geometry_by_name("1.44M");
    std::string content = pattern(g->image_bytes, 3);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    struct Case {
        const char* what;
        // A plain function pointer accepts only lambdas without captures, so the spoilers look
        // geometries up by name instead of using g.
        void (*spoil)(Disk&);
    } cases[] = {
        {"bad data CRC", [](Disk& d) { d.track(3, 1).bytes[1000] ^= 1; }},  // inside sector 1
        {"missing sector", [](Disk& d) {
             Track& t = d.track(7, 0);
             std::vector<TrackRecord> r = scan_track(t);
             // Clears the mark of the fifth record's ID; its bytes stay, but without the mark a
             // scan no longer finds an ID there.
             t.marks[static_cast<std::size_t>(r[4].id_pos)] = 0;
         }},
        {"extra cylinder", [](Disk& d) {
             d.track(80, 0) = standard_track(*geometry_by_name("1.44M"), 80, 0, nullptr);
         }},
        {"other rate", [](Disk& d) {
             d.track(0, 0) = standard_track(*geometry_by_name("720K"), 0, 0, nullptr);
         }},
        {"changed ID", [](Disk& d) {
             Track& t = d.track(2, 0);
             // The track is well formed, but its sector IDs say cylinder 3 while it lies on
             // cylinder 2.
             t = standard_track(*geometry_by_name("1.44M"), 3, 0, nullptr);
         }},
    };
    std::string path = temp_dir() + "/keep.img";
    write_file(path, content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d = standard_disk(*g, bytes);
        // Shows that the disk fits before it is spoiled, so the refusal below can only come from
        // the spoiling.
        ASSERT_TRUE(format_holds(ImageFormat::RAW, d, nullptr));
        c.spoil(d);
        std::string why, error;
        EXPECT_FALSE(format_holds(ImageFormat::RAW, d, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(save_image(d, path, ImageFormat::RAW, &error));
        EXPECT_TRUE(read_file(path) == content);
    }
}

// A save killed at any moment leaves the old content or the new one, never a mixture.
TEST(RawImage, KilledSaveLeavesOldOrNew) {
    const StandardGeometry* g = geometry_by_name("1.44M");
    std::string old_content = pattern(g->image_bytes, 10);
    // Same length as the old content, so a mixture would have the right size and only comparing
    // bytes can reveal it.
    std::string new_content = pattern(g->image_bytes, 11);
    Disk fresh = standard_disk(*g, reinterpret_cast<const std::uint8_t*>(new_content.data()));
    std::string path = temp_dir() + "/killed.img";
    for (int delay_us : {0, 200, 1000, 3000, 8000, 20000}) {
        write_file(path, old_content);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run on into the rest of the test;
            // SIGKILL ends it.
            for (;;) save_image(fresh, path, ImageFormat::RAW, nullptr);
        }
        usleep(static_cast<useconds_t>(delay_us));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so that nothing writes to the file while it is
        // read.
        waitpid(child, &status, 0);
        std::string now = read_file(path);
        EXPECT_TRUE(now == old_content || now == new_content) << "after " << delay_us << " us";
    }
}

}  // namespace
}  // namespace pc
