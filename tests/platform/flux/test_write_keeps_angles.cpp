// A write on a capture of several revolutions changes the written span only: every ID after
// it stays at its byte in every revolution once the file is saved and loaded again, whatever
// phase the written flux meets the captured flux at.
#include "flux_fixture.h"
#include "platform/media/crc.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"

namespace pc::fluxtest {
namespace {

TEST(WriteKeepsAngles, IdsAfterAWrittenSectorStayInEveryRevolution) {
    const StandardGeometry& g = *geometry_by_name("1.44M");
    const std::vector<std::uint8_t> data = image_pattern(18 * 512, 9);
    std::string err;
    int checked = 0;
    for (int c = 0; c < 3; ++c)
        for (int sector : {2, 9, 17}) {
            const Track t = standard_track(g, c, 0, data.data());
            // Revolutions a hair apart in speed, as a drive gives them.
            std::vector<FluxRevolution> revs;
            for (int r = 0; r < 3; ++r)
                revs.push_back(capture(t, {.slow = 1.0 + 0.0003 * r * (c + 1), .seed = static_cast<std::uint32_t>(r + 1)}));
            std::unique_ptr<Disk> d = flux_disk({{c * 2, revs}});
            std::vector<std::vector<int>> before(revs.size());
            for (int r = 0; r < 3; ++r)
                for (const TrackRecord& x : scan_track(flux_revolution(*d, c, 0, r))) before[r].push_back(x.id_pos);
            Track& now = d->track(c, 0);
            for (const TrackRecord& x : scan_track(now))
                if (x.r == sector) {  // the data field written again, as WRITE DATA does
                    for (int i = 0; i < 512; ++i) now.bytes[x.data_pos + i] = static_cast<std::uint8_t>(i * 7 + c);
                    const std::uint16_t crc = crc_ccitt(now.bytes.data() + x.data_pos - 4, 516);
                    now.bytes[x.data_pos + 512] = static_cast<std::uint8_t>(crc >> 8);
                    now.bytes[x.data_pos + 513] = static_cast<std::uint8_t>(crc);
                }
            const std::string path = scratch() + "/written.scp";
            ASSERT_TRUE(save_image(*d, path, ImageFormat::SCP, &err)) << err;
            std::unique_ptr<Disk> back = load_image(path, nullptr, &err);
            ASSERT_TRUE(back) << err;
            for (int r = 0; r < 3; ++r) {
                const std::vector<TrackRecord> recs = scan_track(flux_revolution(*back, c, 0, r));
                ASSERT_EQ(recs.size(), before[r].size());
                for (std::size_t i = 0; i < recs.size(); ++i) {
                    EXPECT_EQ(recs[i].id_pos, before[r][i])
                        << "cylinder " << c << ", sector " << sector << " written: sector " << int(recs[i].r)
                        << " in revolution " << r + 1;
                    EXPECT_TRUE(recs[i].data_crc_ok);
                    ++checked;
                }
            }
        }
    EXPECT_GT(checked, 400);
}

}  // namespace
}  // namespace pc::fluxtest
