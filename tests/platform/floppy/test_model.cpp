// A random run of multi-sector writes and reads (MT on and off, both sides, many cylinders)
// on a raw image, checked against the plainest model of a diskette: an array of sectors.
// At the end the image file must hold exactly the model.
#include "platform/floppy/fdc_bench.h"

#include <fstream>
#include <random>
#include <unistd.h>

#include "platform/media/builtin_media.h"
#include "support/scratch.h"

namespace fdctest {
namespace {

TEST(Model, RandomWritesAndReadsMatchASectorArray) {
    std::string path = scratch::case_dir("model") + "/model.img";
    std::vector<std::uint8_t> model = pc::empty_fat12_image("1.44M");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(model.data()),
                                                static_cast<std::streamsize>(model.size()));
    Rig rig(path);
    rig.select(0);
    std::mt19937 rng(12345);
    auto lba = [](int c, int h, int r) { return ((c * 2 + h) * 18 + (r - 1)) * 512; };
    int cylinder = -1;
    for (int step = 0; step < 60; ++step) {
        int c = static_cast<int>(rng() % 80);
        if (c != cylinder) {
            rig.seek(c);
            cylinder = c;
        }
        bool mt = rng() % 2;
        int h = static_cast<int>(rng() % 2);
        int r = static_cast<int>(rng() % 18) + 1;
        int left_on_cylinder = (18 - r + 1) + (mt && h == 0 ? 18 : 0);
        int count = static_cast<int>(rng() % std::min(left_on_cylinder, 20)) + 1;
        bool write = rng() % 2;
        std::vector<std::uint8_t> data = pattern(static_cast<std::size_t>(count) * 512, step);
        if (write) rig.fill_memory(BUFFER, data);
        rig.dma(write ? 0x4A : 0x46, count * 512);
        rig.data_command((mt ? 0x80 : 0) | (write ? 0x45 : 0x46), h, c, h, r, 2, 18);
        std::vector<int> res = rig.finish();
        ASSERT_EQ(res.size(), 7u) << "step " << step;
        ASSERT_EQ(res[0] & 0xC0, 0) << "step " << step;
        // Where the run ends: the sector after the last one moved.
        int end_h = h, end_r = r + count;
        if (end_r > 18 && mt && h == 0) {
            end_h = 1;
            end_r -= 18;
        }
        int end_c = c;
        if (end_r > 18) {
            end_r = 1;
            end_c = c + 1;
            end_h = mt ? end_h ^ 1 : end_h;
        }
        EXPECT_EQ(res[3], end_c) << "step " << step;
        EXPECT_EQ(res[4], end_h) << "step " << step;
        EXPECT_EQ(res[5], end_r) << "step " << step;
        for (int i = 0; i < count; ++i) {
            int sh = h, sr = r + i;
            if (sr > 18) {
                sh = 1;
                sr -= 18;
            }
            std::size_t at = static_cast<std::size_t>(lba(c, sh, sr));
            for (int k = 0; k < 512; ++k) {
                std::size_t j = static_cast<std::size_t>(i * 512 + k);
                if (write)
                    model[at + static_cast<std::size_t>(k)] = data[j];
                else
                    ASSERT_EQ(rig.mem(BUFFER + static_cast<std::uint32_t>(j)), model[at + static_cast<std::size_t>(k)])
                        << "step " << step << " sector " << sh << "/" << sr << " byte " << k;
            }
        }
    }
    std::vector<std::string> notices;
    rig.end_session(&notices);
    ASSERT_EQ(notices.size(), 1u);  // only where the file as it was is kept
    EXPECT_NE(notices[0].find(path + ".bak"), std::string::npos) << notices[0];
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(file == model);
}

}  // namespace
}  // namespace fdctest
