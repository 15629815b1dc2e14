// --image-info --json and surveys: documents that keep to the shipped schema for every format
// read, one line per image in a fixed order, the right verdicts, and failures that do not
// stop a survey.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <functional>
#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/app/run.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/report/image_report.h"
#include "platform/report/report_input.h"
#include "platform/report/survey.h"
#include "report_fixture.h"
#include "platform/session/convert_output.h"

namespace pc {
namespace {

using namespace pc::test;

TEST(ImageReport, JsonKeepsToTheSchemaForEveryFormat) {
    std::vector<std::string> files = {
        saved(standard_144(), "std.img", ImageFormat::RAW), saved(tricky_disk(), "tricky.hfe", ImageFormat::HFE),
        saved(tricky_disk(), "tricky.mfi", ImageFormat::MFI), saved(tricky_disk(), "tricky.dmk", ImageFormat::DMK),
        saved(tricky_disk(), "tricky.scp", ImageFormat::SCP)};
    const std::string imd = scratch_dir() + "/tricky.imd";
    std::string err;
    ASSERT_EQ(convert_forced(files[1], imd, true, &err), 0) << err;
    files.push_back(imd);
    for (const char* f : {"525-2dd-cpm.hfe", "msdos-35-2hd-win10.img"})
        if (have_file(fixtures_dir() + "/" + f)) files.push_back(fixtures_dir() + "/" + f);
    files.push_back(scratch_dir() + "/missing.img");

    ImageReportRequest req;
    req.paths = files;
    req.json = true;
    std::string out;
    err.clear();
    EXPECT_EQ(image_report_main(req, &out, &err), 2);  // the missing file
    EXPECT_NE(err.find("missing.img"), std::string::npos);
    std::string report;
    EXPECT_TRUE(schema_accepts(out, &report)) << report;
    EXPECT_NE(out.find("\"kind\":\"duplicate_id\",\"fields\":[2,8],\"sectors\":[[1,0,3,2],[1,0,3,2]]"),
              std::string::npos);
    EXPECT_NE(out.find("\"file\":\"" + files[0] + "\",\"format\":\"raw\""), std::string::npos);

    req.summary = true;
    out.clear();
    EXPECT_EQ(image_report_main(req, &out, &err), 2);
    EXPECT_TRUE(schema_accepts(out, &report)) << report;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(files.size()));

    // A JSON document is not a string match: a field of the wrong kind is caught.
    EXPECT_FALSE(schema_accepts("{\"disklens_image_info\":1,\"file\":\"x\",\"verdict\":\"odd\",\"error\":\"e\"}\n", &report));
}

nlohmann::json odd_anomaly() {
    return nlohmann::json::parse(R"([{"kind":"bad_data_crc","fields":[0],"sectors":[[0,0,1,2]]}])");
}

const std::string TRICKY_REASON =
    "duplicate ID, bad ID CRC, bad data CRC, deleted data and ID without data on 1 track (1.0)";

// A collection: good, odd and broken images, a folder inside, a hidden file, a stream set.
std::string collection() {
    const std::string dir = scratch_dir() + "/collection";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/inner").c_str(), 0755);
    saved(standard_144(), "collection/b-good.img", ImageFormat::RAW);
    saved(tricky_disk(), "collection/c-odd.hfe", ImageFormat::HFE);
    Disk blank;  // formatted nowhere: read, but no sector on it reads
    saved(blank, "collection/d-blank.mfi", ImageFormat::MFI);
    write_all(dir + "/a-broken.imd", std::string("IMD 1.18: cut short\x1a\x00\x00", 22));
    write_all(dir + "/e-notes.txt", "not a disk");
    write_all(dir + "/.hidden.img", "");
    mkdir((dir + "/g-capture").c_str(), 0755);
    for (const char* s : {"f-set00.0.raw", "f-set00.1.raw", "f-set01.0.raw", "g-capture/track00.0.raw",
                          "g-capture/track00.1.raw"})
        write_all(dir + "/" + s, "flux");
    saved(standard_disk(*geometry_by_name("720K"), nullptr), "collection/inner/deep.img", ImageFormat::RAW);
    [[maybe_unused]] const int linked = symlink("..", (dir + "/inner/up").c_str());  // a loop for --recursive
    mkfifo((dir + "/inner/pipe").c_str(), 0644);  // would block a reader
    return dir;
}

TEST(ImageReport, SurveyGivesEachImageItsLineInOrder) {
    const std::string dir = collection();
    ImageReportRequest req;
    req.paths = {dir + "/c-odd.hfe", dir};
    req.summary = true;
    std::string out, err;
    EXPECT_EQ(image_report_main(req, &out, &err), 2);
    const std::string expected =
        dir + "/c-odd.hfe: hfe, 80 cylinders, 2 heads (720K), 1 track with anomalies, unusual: " + TRICKY_REASON + "\n" +
        dir + "/a-broken.imd: unreadable: ";
    EXPECT_EQ(out.substr(0, expected.size()), expected) << out;
    const char* in_order[] = {"/b-good.img: raw, 80 cylinders, 2 heads (1.44M), 0 tracks with anomalies, standard\n",
                              "/c-odd.hfe: hfe, 80 cylinders, 2 heads (720K), 1 track with anomalies, unusual: ",
                              "/d-blank.mfi: mfi, 80 cylinders, 2 heads, 160 tracks with anomalies, unreadable: no track holds",
                              "/e-notes.txt: unreadable: not a diskette image", "/f-set00.0.raw: ",
                              "/g-capture: unreadable: "};
    std::size_t at = expected.size();
    for (const char* line : in_order) {
        const std::size_t found = out.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << out;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(out.find("\n" + dir + "/f-set00.1"), std::string::npos);  // the set is one image
    EXPECT_EQ(out.find("\n" + dir + "/f-set01"), std::string::npos);
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    EXPECT_EQ(out.find("deep.img"), std::string::npos);
    EXPECT_EQ(out.find("\n" + dir + "/g-capture/"), std::string::npos);  // the folder is one image
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8);

    // Deeper with --recursive, the folder's entries in name order; good images only: status 0.
    req.paths = {dir + "/b-good.img", dir};
    req.recursive = true;
    out.clear();
    image_report_main(req, &out, &err);
    EXPECT_NE(out.find("/inner/deep.img: raw, 80 cylinders, 2 heads (720K), 0 tracks with anomalies, standard\n"),
              std::string::npos);
    EXPECT_LT(out.find("/g-capture: "), out.find("/inner/deep.img"));
    EXPECT_NE(out.find("/inner/pipe: unreadable: not a regular file\n"), std::string::npos);
    EXPECT_EQ(out.find("/inner/up/"), std::string::npos) << out;
    req.paths = {dir + "/b-good.img", dir + "/c-odd.hfe"};
    EXPECT_EQ(image_report_main(req, &out, &err), 0);  // an unusual disk is no failure
}

TEST(ImageReport, SurveyWithinAMemoryBudgetSaysTheSame) {
    // A budget below every image's share lets one image in at a time: the same lines, in the
    // same order, as a survey that reads as many at once as there are cores.
    const std::string dir = collection();
    ImageReportRequest req;
    req.paths = {dir};
    req.summary = true;
    req.recursive = true;
    std::string wide, narrow, err;
    image_report_main(req, &wide, &err);
    set_survey_memory_mb(1);
    EXPECT_EQ(survey_memory_budget(), 1000000u);
    image_report_main(req, &narrow, &err);
    set_survey_memory_mb(0);
    EXPECT_GE(survey_memory_budget(), 256000000u);
    EXPECT_EQ(narrow, wide);
    // The option sets it for the run.
    RunResult r = run_disklens({"--image-info", dir, "--summary", "--recursive", "--memory", "16"});
    EXPECT_EQ(r.out, wide);
    EXPECT_EQ(survey_memory_budget(), 16000000u);
    set_survey_memory_mb(0);
}

TEST(ImageReport, CommandLineTakesSeveralFilesAndTheSurveyOptions) {
    const std::string dir = collection();
    RunResult r = run_disklens({"--image-info", dir + "/b-good.img", dir + "/a-broken.imd", "--summary", "--json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_NE(r.out.find("\"verdict\":\"standard\""), std::string::npos);
    EXPECT_NE(r.out.find("\"verdict\":\"unreadable\",\"error\":"), std::string::npos);
    // Several full reports: each image's own, a line on standard error for each failure.
    r = run_disklens({"--image-info", dir + "/b-good.img", dir + "/a-broken.imd", dir + "/e-notes.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find(dir + "/b-good.img: raw sector image, 80 cylinders"), 0u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    r = run_disklens({"--summary"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--summary goes with --image-info"), std::string::npos);
    r = run_disklens({"--image-info", dir, "--disk-map", scratch_dir() + "/x.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("single file"), std::string::npos);
}

// An IMD of one cylinder at 250 kbit/s MFM: head 0 holds IDs (0,0,1,2) and (5,0,1,2), head 1
// sectors 1 and 2 of its own.
std::string same_r_other_c_imd() {
    std::string f = "IMD 1.18: 01/01/2026 00:00:00\r\nsame R, other C\x1a";
    f += std::string("\x05\x00\x80\x02\x02", 5) + std::string("\x01\x01", 2) + std::string("\x00\x05", 2);
    for (char fill : {'\x40', '\x41'}) f += '\x01' + std::string(512, fill);
    f += std::string("\x05\x00\x01\x02\x02", 5) + std::string("\x01\x02", 2) + std::string("\x02\xE5\x02\xE5", 4);
    const std::string path = scratch_dir() + "/same-r-other-c.imd";
    write_all(path, f);
    return path;
}

// The notes of the text report's ID lines, by track and field, as JSON anomaly kinds: each
// note names the one kind it comes from.
std::map<std::string, std::set<std::string>> text_findings(const std::string& text) {
    const std::pair<const char*, const char*> NOTES[] = {
        {"ID damaged", "bad_id_crc"},        {"no data field after the ID", "id_without_data"},
        {"data damaged", "bad_data_crc"},    {"deleted data mark", "deleted_data"},
        {"seen before on this track", "duplicate_id"}, {"ID names cylinder", "other_cylinder"},
        {"ID names head", "other_head"}};
    std::map<std::string, std::set<std::string>> out;
    std::istringstream in(text);
    std::string line, track;
    int field = 0;
    while (std::getline(in, line)) {
        if (line.rfind("cylinder ", 0) == 0) {
            track = line.substr(0, line.find(':'));
            field = 0;
        } else if (line.rfind("  ", 0) == 0 && line.rfind("    C   H", 0) != 0 && line.rfind("    !", 0) != 0) {
            const std::string key = track + " field " + std::to_string(field++);  // an ID line
            for (auto [note, kind] : NOTES)
                if (line.find(note) != std::string::npos) out[key].insert(kind);
        }
    }
    return out;
}

// The same from the JSON document: the kinds each field belongs to (of those the notes say;
// a duplicate's first field is the one the others repeat).
std::map<std::string, std::set<std::string>> json_findings(const nlohmann::json& doc) {
    std::map<std::string, std::set<std::string>> out;
    for (const nlohmann::json& t : doc["tracks"]) {
        const std::string track = "cylinder " + std::to_string(t["cylinder"].get<int>()) + " head " +
                                  std::to_string(t["head"].get<int>());
        for (const nlohmann::json& a : t["anomalies"]) {
            const std::string kind = a["kind"];
            const nlohmann::json& fields = a["fields"];
            for (std::size_t k = kind == "duplicate_id" ? 1 : 0; k < fields.size(); ++k)
                if (kind != "odd_size" && kind != "sector_too_long" && kind != "data_overlaps_id")
                    out[track + " field " + std::to_string(fields[k].get<int>())].insert(kind);
        }
    }
    return out;
}

TEST(ImageReport, TextAndJsonGiveTheSameFindings) {
    const std::string same_r = same_r_other_c_imd();
    Disk other_head = standard_disk(*geometry_by_name("360K"), nullptr);
    {
        TrackLayout l;
        l.rate_kbps = 250;
        l.gaps = controller_gaps(Encoding::MFM, 250, 0x2A);
        for (int r = 1; r <= 9; ++r) {
            SectorLayout s;
            s.c = 2;
            s.h = r == 4 ? 1 : 0;  // names the other head
            s.r = static_cast<std::uint8_t>(r);
            s.n = 2;
            l.sectors.push_back(s);
        }
        other_head.track(2, 0) = build_track(l);
    }
    const std::string files[] = {same_r, saved(tricky_disk(), "findings-tricky.hfe", ImageFormat::HFE),
                                 saved(other_head, "findings-head.mfi", ImageFormat::MFI)};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ImageReportRequest req;
        req.paths = {file};
        std::string text, json, err;
        ASSERT_EQ(image_report_main(req, &text, &err), 0) << err;
        req.json = true;
        ASSERT_EQ(image_report_main(req, &json, &err), 0) << err;
        const auto from_text = text_findings(text);
        EXPECT_FALSE(from_text.empty()) << text;
        EXPECT_EQ(from_text, json_findings(nlohmann::json::parse(json))) << text;
    }
    // Sector 1 named twice with other cylinders is no duplicate: a controller tells them
    // apart by C. Only the ID of cylinder 5 is unusual, in both reports.
    ImageReportRequest req;
    req.paths = {same_r};
    std::string text, err;
    image_report_main(req, &text, &err);
    EXPECT_EQ(text.find("seen before"), std::string::npos) << text;
    EXPECT_NE(text.find("  864  ID names cylinder 5\n    ! ID naming another cylinder (names cylinder 5): 5 0 1 2 at byte 816\n"),
              std::string::npos)
        << text;
}

// An IMD of 80 cylinders and 2 heads holding 36 sectors of 512 bytes a track in its 500 kbit/s
// MFM mode (as a 2.88M disk comes out of a tool whose fastest IMD mode that is): more than
// one revolution holds.
std::string imd_2880_at_500() {
    std::string f = "IMD 1.18: 01/01/2026 00:00:00\r\n2.88M at 500 kbit/s\x1a";
    for (int c = 0; c < 80; ++c)
        for (int h = 0; h < 2; ++h) {
            f += std::string{'\x03', static_cast<char>(c), static_cast<char>(h), '\x24', '\x02'};
            for (int r = 1; r <= 36; ++r) f += static_cast<char>(r);
            for (int r = 1; r <= 36; ++r) f += std::string{'\x02', static_cast<char>(c + r)};
        }
    const std::string path = scratch_dir() + "/2880-at-500.imd";
    write_all(path, f);
    return path;
}

TEST(ImageReport, TrackLongerThanARevolutionAndWhatDisksLookLike) {
    const std::string imd = imd_2880_at_500();
    ImageReportRequest req;
    req.paths = {imd};
    req.json = true;
    std::string out, err;
    ASSERT_EQ(image_report_main(req, &out, &err), 0) << err;
    const nlohmann::json doc = nlohmann::json::parse(out);
    ASSERT_EQ(doc["tracks"].size(), 160u);
    for (const nlohmann::json& t : doc["tracks"]) {
        // Every sector the file holds, none of them damaged, on a track flagged long.
        ASSERT_EQ(t["revolutions"][0]["fields"].size(), 36u);
        for (const nlohmann::json& f : t["revolutions"][0]["fields"]) EXPECT_EQ(f["data_crc"], "good");
        ASSERT_EQ(t["anomalies"].size(), 1u) << t["anomalies"];
        EXPECT_EQ(t["anomalies"][0]["kind"], "long_track");
        EXPECT_GT(t["length_bytes"].get<int>(), 12500);
    }

    // The "looks like" of a survey line: what the sectors of the first formatted track say.
    Disk blank;
    Disk long_cylinders = standard_disk(*geometry_by_name("1.44M"), nullptr);
    long_cylinders.cylinders = 81;  // a spare cylinder past the format's last, unformatted
    const std::pair<std::string, const char*> cases[] = {
        {imd, "(2.88M)"},
        {saved(blank, "looks-blank.mfi", ImageFormat::MFI), "2 heads, 160 tracks"},
        {saved(standard_144(), "looks-144.img", ImageFormat::RAW), "(1.44M)"},
        {saved(long_cylinders, "looks-spare.hfe", ImageFormat::HFE), "81 cylinders, 2 heads (1.44M)"},
        {saved(tricky_disk(), "looks-tricky.dmk", ImageFormat::DMK), "(720K)"},
    };
    for (const auto& [file, expect] : cases) {
        req.paths = {file};
        req.json = false;
        req.summary = true;
        out.clear();
        image_report_main(req, &out, &err);
        EXPECT_NE(out.find(expect), std::string::npos) << out;
    }
}

// Runs the binary itself through a shell (its own streaming path, standard input and all).
RunResult shell_run(const std::string& args, const std::string& input = "") {
    const std::string in = scratch_dir() + "/shell-in", out = scratch_dir() + "/shell-out", err = scratch_dir() + "/shell-err";
    write_all(in, input);
    RunResult r;
    const int st = std::system((std::string(DISKLENS_BINARY) + " " + args + " <" + in + " >" + out + " 2>" + err).c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_all(out);
    r.err = read_all(err);
    return r;
}

TEST(ImageReport, EveryPathGivenIsReportedOrSaidWhy) {
    const std::string dir = collection();
    // One folder without --summary: a document for each image in it, unreadable ones too.
    ImageReportRequest req;
    req.paths = {dir};
    req.json = true;
    std::string out, err;
    EXPECT_EQ(image_report_main(req, &out, &err), 2);
    std::string why;
    EXPECT_TRUE(schema_accepts(out, &why)) << why;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
    EXPECT_NE(out.find("{\"disklens_image_info\":2,\"file\":\"" + dir + "/a-broken.imd\",\"verdict\":\"unreadable\",\"error\":"),
              std::string::npos) << out;
    EXPECT_NE(err.find(dir + "/a-broken.imd: "), std::string::npos) << err;
    // The folder inside is said to be left out, on standard error.
    EXPECT_NE(err.find(dir + "/inner: a folder, left out (--recursive reads the folders below)\n"), std::string::npos) << err;

    // A folder with no image is a line of its own, and a failure.
    const std::string empty = scratch_dir() + "/nothing-here";
    mkdir(empty.c_str(), 0755);
    for (bool summary : {true, false}) {
        req = {};
        req.paths = {empty};
        req.summary = summary;
        out.clear();
        err.clear();
        EXPECT_EQ(image_report_main(req, &out, &err), 2);
        EXPECT_EQ(summary ? out : err, empty + (summary ? ": unreadable: no images in this folder\n" : ": no images in this folder\n"));
    }

    // Paths from a file or standard input, after those given, NUL-separated with -0.
    const std::string list = scratch_dir() + "/list.txt";
    write_all(list, dir + "/b-good.img\n" + dir + "/c-odd.hfe\n");
    RunResult r = shell_run("--image-info " + dir + "/inner/deep.img --files-from " + list + " --summary");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(dir + "/inner/deep.img: raw"), 0u) << r.out;
    EXPECT_LT(r.out.find("/b-good.img: raw"), r.out.find("/c-odd.hfe: hfe")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
    r = shell_run("--files-from - -0 --summary --json", dir + "/b-good.img" + '\0' + dir + "/missing.img" + '\0');
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_TRUE(schema_accepts(r.out, &why)) << why;
    EXPECT_NE(r.out.find("missing.img\",\"verdict\":\"unreadable\""), std::string::npos) << r.out;
    r = shell_run("--files-from " + scratch_dir() + "/no-list --summary");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("disklens: --files-from " + scratch_dir() + "/no-list: "), 0u) << r.err;
    r = shell_run("--image-info " + dir + "/a-broken.imd " + dir + "/e-notes.txt");  // a line each, the tool's own
    EXPECT_EQ(r.err.find("disklens: " + dir + "/a-broken.imd: "), 0u) << r.err;
    EXPECT_NE(r.err.find("\ndisklens: " + dir + "/e-notes.txt: "), std::string::npos) << r.err;
}

TEST(ImageReport, FixityOfTheFileAndOfEachSector) {
    const std::string file = saved(tricky_disk(), "fixity.hfe", ImageFormat::HFE);
    ImageReportRequest req;
    req.paths = {file};
    req.json = true;
    std::string out, err;
    ASSERT_EQ(image_report_main(req, &out, &err), 0) << err;
    const nlohmann::json doc = nlohmann::json::parse(out);
    // The file's size and SHA-256, as the system's own tool has them.
    std::FILE* p = popen(("sha256sum " + file).c_str(), "r");
    char sum[65] = {};
    ASSERT_TRUE(p && std::fread(sum, 1, 64, p) == 64);
    pclose(p);
    ASSERT_EQ(doc["files"].size(), 1u);
    EXPECT_EQ(doc["files"][0]["sha256"], std::string(sum, 64));
    EXPECT_EQ(doc["files"][0]["bytes"], read_all(file).size());
    // Each sector's: equal data, equal digests (a second sector 3 with other data differs).
    const Disk d = tricky_disk();
    std::map<std::string, std::string> by_digest;
    for (const nlohmann::json& t : doc["tracks"])
        for (const nlohmann::json& f : t["revolutions"][0]["fields"]) {
            if (f["mark"] == "none") {
                EXPECT_FALSE(f.contains("data_sha256"));
                continue;
            }
            for (const TrackRecord& rec : scan_track(d.track(t["cylinder"], t["head"])))
                if (rec.id_pos == f["id_pos"]) {
                    EXPECT_EQ(f["data_sha256"], sha256_hex(rec.data.data(), rec.data.size()));
                }
        }
    // Cylinder 1 head 0 reads sectors 1, 2 (deleted), 3 (twice: once) and 8 of its 9: 4 and 7
    // have bad data, 5 a bad ID, 6 no data, and there is no sector 9.
    EXPECT_EQ(doc["good_sectors"], 1440 - 5);
    EXPECT_EQ(doc["expected_sectors"], 1440);
    EXPECT_EQ(doc["tracks"][2]["good_sectors"], 4);
    EXPECT_EQ(doc["tracks"][2]["expected_sectors"], 9);
    // A survey line keeps the file's fixity too.
    req.summary = true;
    out.clear();
    ASSERT_EQ(image_report_main(req, &out, &err), 0) << err;
    EXPECT_NE(out.find("\"sha256\":\"" + std::string(sum, 64) + "\""), std::string::npos) << out;
}

// A document the reports could give, with one thing made wrong.
TEST(ImageReport, SchemaRejectsWrongValuesNotOnlyWrongTypes) {
    // Small disks, so that the validator has little to read: a standard 160K one, and one
    // whose cylinder 2 has a sector with a bad data CRC.
    const StandardGeometry& g = *geometry_by_name("160K");
    Disk bad = standard_disk(g, nullptr);
    TrackLayout l;
    l.rate_kbps = 250;
    l.gaps = controller_gaps(Encoding::MFM, 250, g.gap3_format);
    for (int r = 1; r <= 8; ++r) {
        SectorLayout sl;
        sl.c = 2;
        sl.r = static_cast<std::uint8_t>(r);
        sl.data_crc_ok = r != 1;
        l.sectors.push_back(sl);
    }
    bad.track(2, 0) = build_track(l);
    const std::string file = saved(standard_disk(g, nullptr), "schema.img", ImageFormat::RAW);
    const std::string tricky = saved(bad, "schema-bad.hfe", ImageFormat::HFE);
    ImageReportRequest req;
    req.paths = {file, tricky};
    req.json = true;
    std::string out, err;
    ASSERT_EQ(image_report_main(req, &out, &err), 0) << err;
    const std::size_t nl = out.find('\n');
    const nlohmann::json good = nlohmann::json::parse(out.substr(0, nl)), odd = nlohmann::json::parse(out.substr(nl + 1));
    std::string why;
    ASSERT_TRUE(schema_accepts(good.dump() + "\n" + odd.dump() + "\n", &why)) << why;
    const struct {
        const char* what;
        const nlohmann::json& from;
        std::function<void(nlohmann::json&)> change;
    } cases[] = {
        {"a standard disk with an anomaly", good,
         [](nlohmann::json& j) { j["tracks"][0]["anomalies"] = odd_anomaly(); }},
        {"a standard disk with a reason", good, [](nlohmann::json& j) { j["reasons"] = {"why"}; }},
        {"an unusual disk without one", odd, [](nlohmann::json& j) { j["reasons"] = nlohmann::json::array(); }},
        {"a standard disk's standard geometry null", good, [](nlohmann::json& j) { j["standard_geometry"] = nullptr; }},
        {"no such geometry", good, [](nlohmann::json& j) { j["geometry"] = "1.5M"; }},
        {"no such rate", good, [](nlohmann::json& j) { j["tracks"][0]["data_rate_kbps"] = 400; }},
        {"no such encoding", good, [](nlohmann::json& j) { j["tracks"][0]["encoding"] = "GCR"; }},
        {"a formatted track without encoding", good, [](nlohmann::json& j) { j["tracks"][0]["encoding"] = nullptr; }},
        {"an unformatted track with a rate", good,
         [](nlohmann::json& j) { j["tracks"][0]["formatted"] = false; j["tracks"][0]["encoding"] = nullptr; j["tracks"][0]["rpm"] = nullptr; }},
        {"no data mark but a data CRC", good, [](nlohmann::json& j) { j["tracks"][0]["revolutions"][0]["fields"][0]["mark"] = "none"; }},
        {"a data mark without a data CRC", good, [](nlohmann::json& j) { j["tracks"][0]["revolutions"][0]["fields"][0]["data_crc"] = nullptr; }},
        {"no such anomaly kind", odd, [](nlohmann::json& j) { j["tracks"][2]["anomalies"][0]["kind"] = "strange"; }},
        {"a weak area without its bytes", odd, [](nlohmann::json& j) { j["tracks"][2]["anomalies"][0]["kind"] = "weak_area"; }},
        {"a track not captured but formatted", good, [](nlohmann::json& j) { j["tracks"][0]["captured"] = false; }},
        {"a digest that is no SHA-256", good, [](nlohmann::json& j) { j["files"][0]["sha256"] = "abc"; }},
        {"the version before", good, [](nlohmann::json& j) { j["disklens_image_info"] = 1; }},
    };
    // All at once (a validator run each costs a start of Python): every one is caught.
    std::string wrong;
    for (const auto& k : cases) {
        nlohmann::json j = k.from;
        k.change(j);
        wrong += j.dump() + "\n";
    }
    EXPECT_FALSE(schema_accepts(wrong, &why));
    const std::string tally = std::to_string(std::size(cases)) + " documents, " + std::to_string(std::size(cases)) + " not valid";
    EXPECT_NE(why.find(tally), std::string::npos) << why;
}

}  // namespace
}  // namespace pc
