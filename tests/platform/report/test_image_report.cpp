// --image-info --json and surveys: documents that keep to the shipped schema for every format
// read, one line per image in a fixed order, the right verdicts, and failures that do not
// stop a survey.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/app/run.h"
#include "platform/media/image_tools.h"
#include "platform/report/image_report.h"
#include "platform/report/survey.h"
#include "report_fixture.h"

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
        dir + "/c-odd.hfe: hfe, 80 cylinders, 2 heads (720K), 1 track with anomalies, unusual\n" +
        dir + "/a-broken.imd: unreadable: ";
    EXPECT_EQ(out.substr(0, expected.size()), expected) << out;
    const char* in_order[] = {"/b-good.img: raw, 80 cylinders, 2 heads (1.44M), 0 tracks with anomalies, standard\n",
                              "/c-odd.hfe: hfe, 80 cylinders, 2 heads (720K), 1 track with anomalies, unusual\n",
                              "/d-blank.mfi: mfi, 80 cylinders, 2 heads", "tracks with anomalies, unreadable\n",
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

}  // namespace
}  // namespace pc
