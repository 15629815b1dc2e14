// Reports of flux captures: every captured revolution listed with its own timing and IDs, a
// sector weak in one revolution found as a weak area in the text, the JSON, the survey and
// the disk map, and a clean capture of a standard disk called standard, for SCP files and
// KryoFlux stream sets alike.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/flux/flux_fixture.h"
#include "platform/report/disk_map.h"
#include "platform/report/image_report.h"
#include "report_fixture.h"

namespace pc {
namespace {

using namespace pc::test;
using fluxtest::Capture;

constexpr int REVS = 3;
constexpr int WEAK_C = 5, WEAK_H = 1, WEAK_R = 3;
const StandardGeometry& g360() { return *geometry_by_name("360K"); }
const std::string WEAK_REASON = "weak area differing between revolutions on 1 track (5.1)";

// Every track of a 360K disk captured three times, each revolution at its own speed; with
// `weak`, sector 3 of cylinder 5 head 1 holds random flux in the second revolution only.
std::vector<std::pair<int, std::vector<FluxRevolution>>> capture_360k(bool weak, double sample_hz) {
    std::vector<std::pair<int, std::vector<FluxRevolution>>> tracks;
    for (int c = 0; c < g360().cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            const std::vector<std::uint8_t> data =
                fluxtest::image_pattern(9 * 512, static_cast<std::uint32_t>(c * 2 + h + 1));
            const Track t = standard_track(g360(), c, h, data.data());
            int data3 = 0;
            for (const TrackRecord& r : scan_track(t))
                if (r.r == WEAK_R) data3 = r.data_pos;
            std::vector<FluxRevolution> revs;
            for (int rev = 0; rev < REVS; ++rev) {
                Capture k{.sample_hz = sample_hz, .slow = 1.0 + 0.005 * rev, .interval_jitter = 0.04,
                          .seed = static_cast<std::uint32_t>(c * 8 + h * 4 + rev + 1)};
                if (weak && c == WEAK_C && h == WEAK_H && rev == 1) {
                    k.weak_from = data3 + 100;
                    k.weak_to = data3 + 140;
                }
                revs.push_back(fluxtest::capture(t, k));
            }
            tracks.push_back({c * 2 + h, std::move(revs)});
        }
    return tracks;
}

std::string scp_of(bool weak, const std::string& name) {
    std::unique_ptr<Disk> d = fluxtest::flux_disk(capture_360k(weak, 40e6));
    return saved(*d, name, ImageFormat::SCP);
}

// A stream set in its own folder (trackNN.S.raw) or as NAMEnn.S.raw files in `dir`.
void write_stream_set(bool weak, const std::string& dir, const std::string& prefix) {
    const double sck = 24027428.5714285;
    mkdir(dir.c_str(), 0755);
    for (const auto& [index, revs] : capture_360k(weak, sck)) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d.%d.raw", prefix.c_str(), index / 2, index % 2);
        fluxtest::write_file(dir + "/" + name, fluxtest::stream_of(revs, sck, false));
    }
}

struct Captures {
    std::string clean_scp, weak_scp, clean_kf, weak_kf_dir;
};
const Captures& captures() {
    static const Captures c = [] {
        Captures k;
        k.clean_scp = scp_of(false, "clean-360.scp");
        k.weak_scp = scp_of(true, "weak-360.scp");
        k.clean_kf = scratch_dir() + "/kf-clean";
        write_stream_set(false, k.clean_kf, "track");
        // A collection folder holding a weak set beside a sector image.
        k.weak_kf_dir = scratch_dir() + "/kf-collection";
        write_stream_set(true, k.weak_kf_dir, "weak");
        saved(standard_disk(g360(), nullptr), "kf-collection/plain.img", ImageFormat::RAW);
        return k;
    }();
    return c;
}

std::string report(const std::vector<std::string>& paths, bool json, bool summary, int* status = nullptr) {
    ImageReportRequest req;
    req.paths = paths;
    req.json = json;
    req.summary = summary;
    std::string out, err;
    const int st = image_report_main(req, &out, &err);
    if (status) *status = st;
    EXPECT_TRUE(err.empty()) << err;
    return out;
}

TEST(FluxReports, JsonListsEveryRevolutionAndTheWeakArea) {
    const Captures& k = captures();
    for (const std::string& file : {k.weak_scp, k.weak_kf_dir + "/weak00.0.raw"}) {
        SCOPED_TRACE(file);
        const std::string out = report({file}, true, false);
        std::string why;
        EXPECT_TRUE(schema_accepts(out, &why)) << why;
        const nlohmann::json doc = nlohmann::json::parse(out);
        EXPECT_EQ(doc["verdict"], "unusual");
        EXPECT_EQ(doc["tracks_with_anomalies"], 1);
        for (const nlohmann::json& t : doc["tracks"]) {
            ASSERT_EQ(t["revolutions"].size(), static_cast<std::size_t>(REVS));
            // Each revolution its own: the capture's speeds were 0, 0.5 and 1 % slow (the
            // jitter on every interval adds up to some 0.05 % more or less).
            for (int rev = 0; rev < REVS; ++rev) {
                const nlohmann::json& r = t["revolutions"][static_cast<std::size_t>(rev)];
                EXPECT_NEAR(r["rpm"].get<double>(), 300.0 / (1.0 + 0.005 * rev), 0.25);
                EXPECT_NEAR(r["length_us"].get<double>(), 200000.0 * (1.0 + 0.005 * rev), 150);
                EXPECT_EQ(r["fields"].size(), 9u);
            }
            if (t["cylinder"] != WEAK_C || t["head"] != WEAK_H) {
                EXPECT_TRUE(t["anomalies"].empty()) << t["anomalies"];
                continue;
            }
            ASSERT_EQ(t["anomalies"].size(), 1u) << t["anomalies"];
            const nlohmann::json& a = t["anomalies"][0];
            EXPECT_EQ(a["kind"], "weak_area");
            EXPECT_EQ(a["sectors"], nlohmann::json::parse("[[5,1,3,2]]"));
            // The bytes that differ lie within the random flux, in the first revolution's places.
            const nlohmann::json& f = t["revolutions"][0]["fields"][a["fields"][0].get<std::size_t>()];
            const int data = f["data_pos"].get<int>();
            EXPECT_GE(a["bytes"][0].get<int>(), data + 95);
            EXPECT_LE(a["bytes"][1].get<int>(), data + 145);
            // Only the weak revolution reads the sector with a bad CRC.
            for (int rev = 0; rev < REVS; ++rev)
                for (const nlohmann::json& g : t["revolutions"][static_cast<std::size_t>(rev)]["fields"])
                    if (g["r"] == WEAK_R) {
                        EXPECT_EQ(g["data_crc"], rev == 1 ? "bad" : "good") << rev;
                    }
        }
    }
}

TEST(FluxReports, TextAndSurveyTellWeakFromStandard) {
    const Captures& k = captures();
    const std::string text = report({k.weak_scp}, false, false);
    const std::size_t track = text.find("cylinder 5 head 1: 3 revolutions");
    ASSERT_NE(track, std::string::npos) << text;
    const std::size_t weak = text.find("    ! weak area differing between revolutions: bytes ");
    EXPECT_GT(weak, track);
    EXPECT_LT(weak, text.find("cylinder 6 head 0"));
    EXPECT_NE(text.find(" 5 1 3 2 at byte ", weak), std::string::npos);
    EXPECT_EQ(text.find("    ! "), weak);  // nothing else is unusual on the disk
    EXPECT_EQ(report({k.clean_scp}, false, false).find("    ! "), std::string::npos);

    // The weak set is named by its first file, as one image; a set folder is one image too.
    int status = -1;
    const std::string survey = report({k.clean_scp, k.weak_scp, k.clean_kf, k.weak_kf_dir}, false, true, &status);
    EXPECT_EQ(status, 0);
    const std::string expected =
        k.clean_scp + ": scp, 40 cylinders, 2 heads (360K), 0 tracks with anomalies, standard\n" +
        k.weak_scp + ": scp, 40 cylinders, 2 heads (360K), 1 track with anomalies, unusual: " + WEAK_REASON + "\n" +
        k.clean_kf + ": kryoflux, 40 cylinders, 2 heads (360K), 0 tracks with anomalies, standard\n" +
        k.weak_kf_dir + "/plain.img: raw, 40 cylinders, 2 heads (360K), 0 tracks with anomalies, standard\n" +
        k.weak_kf_dir + "/weak00.0.raw: kryoflux, 40 cylinders, 2 heads (360K), 1 track with anomalies, unusual: " +
        WEAK_REASON + "\n";
    EXPECT_EQ(survey, expected);
    const std::string lines = report({k.clean_scp, k.weak_scp, k.clean_kf, k.weak_kf_dir}, true, true);
    std::string why;
    EXPECT_TRUE(schema_accepts(lines, &why)) << why;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5);
}

TEST(FluxReports, SetWithoutItsFirstTrackIsStillOneImage) {
    // A set whose lowest file is not track 0 side 0 (head 1 only, here) is named by the
    // first file it has.
    const std::string dir = scratch_dir() + "/kf-side1";
    mkdir(dir.c_str(), 0755);
    const std::vector<std::uint8_t> data = fluxtest::image_pattern(9 * 512, 1);
    const Track t = standard_track(g360(), 0, 1, data.data());
    const std::string stream = fluxtest::stream_of({fluxtest::capture(t, {}), fluxtest::capture(t, {})}, 24027428.5714285, false);
    for (const char* name : {"s00.1.raw", "s01.1.raw"}) fluxtest::write_file(dir + "/" + name, stream);
    fluxtest::write_file(dir + "/notes.txt", "log");
    const std::string out = report({dir}, false, true);
    EXPECT_EQ(out.find(dir + "/notes.txt: unreadable"), 0u) << out;
    EXPECT_NE(out.find("\n" + dir + "/s00.1.raw: kryoflux, "), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST(FluxReports, DiskMapDrawsTheWeakSectorWeak) {
    const Captures& k = captures();
    const std::string png = scratch_dir() + "/weak-map.png";
    std::string err;
    ASSERT_TRUE(write_disk_map(k.weak_scp, png, &err)) << err;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, png.c_str()));
    img.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * img.width + static_cast<unsigned>(x)) * 3];
        return MapColour{p[0], p[1], p[2]};
    };

    ImageFormat f;
    std::unique_ptr<Disk> d = load_image(k.weak_scp, &f, &err);
    ASSERT_TRUE(d) << err;
    const DiskAnalysis a = analyse_disk(*d);
    const DiskMapLayout l = disk_map_layout(a);
    const TrackAnalysis& t = a.tracks[WEAK_C * 2 + WEAK_H];
    const double us = byte_us(t.rate_kbps, t.encoding), rev_us = 200000;
    for (const FieldInfo& fi : t.revolutions[0].fields) {
        // Ahead of the bytes that differ, the weak sector is weak all the same.
        const int x = l.x_of((fi.data_pos + 20) * us / rev_us), y = l.row_top(WEAK_C, WEAK_H) + l.row_h / 2;
        EXPECT_EQ(at(x, y), map_colour(fi.r == WEAK_R ? MapKind::WEAK : MapKind::GOOD_DATA)) << "sector " << fi.r;
        const int above = l.row_top(WEAK_C - 1, WEAK_H) + l.row_h / 2;
        EXPECT_EQ(at(x, above), map_colour(MapKind::GOOD_DATA)) << "sector " << fi.r << " a track above";
    }
}

TEST(FluxReports, IndexMarkFoundWhereverTheFirstTransitionFalls) {
    // Flux writers put a cell's transition at its end (the captures here, as flux tools
    // do) or at its centre; captured flux has jitter on top. The index mark before the
    // first sync is found either way, on every track.
    const Captures& k = captures();
    for (const std::string& file : {k.clean_scp, k.clean_kf}) {
        const nlohmann::json doc = nlohmann::json::parse(report({file}, true, false));
        int found = 0;
        for (const nlohmann::json& t : doc["tracks"]) found += t["index_pos"] == 92;
        EXPECT_EQ(found, 80) << file;
    }
    std::vector<std::pair<int, std::vector<FluxRevolution>>> tracks;
    for (int c = 0; c < 4; ++c) {
        const Track t = standard_track(g360(), c, 0, nullptr);
        std::vector<FluxRevolution> revs;
        for (double shift : {0.0, 0.5, 0.25}) {  // cells earlier than the cell's end
            FluxRevolution r = fluxtest::capture(t, {.sample_hz = 40e6, .seed = static_cast<std::uint32_t>(c + 1)});
            r.cells[0] = static_cast<std::uint16_t>(r.cells[0] - std::lround(shift * 40e6 / 500e3));
            revs.push_back(std::move(r));
        }
        tracks.push_back({c * 2, std::move(revs)});
    }
    std::unique_ptr<Disk> d = fluxtest::flux_disk(tracks);
    for (int c = 0; c < 4; ++c)
        for (int rev = 0; rev < 3; ++rev) {
            const TrackAnalysis a = analyse_track({&flux_revolution(*d, c, 0, rev)}, c, 0);
            EXPECT_EQ(a.index_pos, 92) << "cylinder " << c << " revolution " << rev;
        }
}

TEST(FluxReports, DamageAndMissingTracksAreSaid) {
    const Captures& k = captures();
    // An SCP cut to half: the reader's notes reach the JSON and the survey line, and a disk
    // of half its cylinders is not called standard.
    const std::string whole = fluxtest::read_file(k.clean_scp);
    const std::string cut = scratch_dir() + "/cut-half.scp";
    fluxtest::write_file(cut, whole.substr(0, whole.size() / 2));
    int status = -1;
    const nlohmann::json doc = nlohmann::json::parse(report({cut}, true, false, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(doc["verdict"], "unusual");
    ASSERT_FALSE(doc["reader_notes"].empty());
    EXPECT_EQ(doc["reader_notes"][0], "the header checksum does not match the file");
    EXPECT_NE(doc["reasons"][0].get<std::string>().find("the file is damaged or inconsistent"), std::string::npos);
    const std::string line = report({cut}, true, true);
    std::string why;
    EXPECT_TRUE(schema_accepts(line, &why)) << why;
    EXPECT_NE(line.find("\"reader_notes\":[\"the header checksum does not match the file\","), std::string::npos) << line;
    EXPECT_NE(report({cut}, false, true).find(", unusual: the file is damaged or inconsistent: "), std::string::npos);

    // A stream set without one of its files: that track is not captured, which is not blank.
    const std::string dir = scratch_dir() + "/kf-missing";
    write_stream_set(false, dir, "track");
    unlink((dir + "/track10.1.raw").c_str());
    const nlohmann::json set = nlohmann::json::parse(report({dir}, true, false));
    for (const nlohmann::json& t : set["tracks"]) {
        const bool gone = t["cylinder"] == 10 && t["head"] == 1;
        EXPECT_EQ(t["captured"], !gone);
        if (gone) {
            EXPECT_EQ(t["anomalies"][0]["kind"], "not_captured");
        }
    }
    EXPECT_EQ(set["verdict"], "unusual");
    EXPECT_NE(set["reasons"].dump().find("not captured on 1 track (10.1)"), std::string::npos) << set["reasons"];
    EXPECT_NE(report({dir}, false, false).find("cylinder 10 head 1: not captured\n    ! not captured"), std::string::npos);
    // Its disk map is drawn from the folder, as every other report reads it.
    ImageReportRequest req;
    req.paths = {dir};
    req.disk_map = scratch_dir() + "/kf-missing.png";
    std::string out, err;
    EXPECT_EQ(image_report_main(req, &out, &err), 0) << err;
}

TEST(FluxReports, EachSectorOnEveryRevolution) {
    const nlohmann::json doc = nlohmann::json::parse(report({captures().weak_scp}, true, false));
    for (const nlohmann::json& t : doc["tracks"])
        for (const nlohmann::json& f : t["revolutions"][0]["fields"]) {
            const bool weak = t["cylinder"] == WEAK_C && t["head"] == WEAK_H && f["r"] == WEAK_R;
            // Bad in revolution 2, good in 1 and 3: the weak sector's mark; every other
            // sector good on all three.
            EXPECT_EQ(f["by_revolution"], weak ? nlohmann::json::parse(R"(["good","bad_data","good"])")
                                               : nlohmann::json::parse(R"(["good","good","good"])"))
                << t["cylinder"] << "." << t["head"] << " sector " << f["r"];
        }
    EXPECT_EQ(doc["good_sectors"], 720);  // the weak sector reads on the other revolutions
    EXPECT_EQ(doc["expected_sectors"], 720);
}

}  // namespace
}  // namespace pc
