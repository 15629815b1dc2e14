// The archive formats in the image tools: JSON that keeps to the shipped schema, survey
// lines naming each format, the disk map, and --convert from each (and to the writable
// ones, refused for the read-only ones).
#include "archive_writers.h"
#include "peers.h"
#include "platform/formats/d88.h"
#include "platform/formats/edsk.h"
#include "platform/formats/convert.h"
#include "platform/session/convert_output.h"
#include "platform/report/disk_text.h"
#include "platform/report/image_report.h"
#include "platform/report/report_fixture.h"

namespace pc::test {
namespace {

// One small file of each archive format in the scratch folder.
std::vector<std::string> archive_files() {
    const std::string dir = scratch_dir();
    std::string err;
    std::unique_ptr<Disk> d = raw_load(std::string(737280, '\x5A'), &err);
    EXPECT_TRUE(d) << err;
    std::vector<std::string> files;
    auto put = [&](const std::string& name, const std::string& content) {
        write_all(dir + "/" + name, content);
        files.push_back(dir + "/" + name);
    };
    std::string f;
    edsk_write(*d, &f, &err);
    put("a.edsk", f);
    dsk_write(*d, &f, &err);
    put("a.dsk", f);
    d88_write(*d, &f, &err);
    put("a.d88", f);
    Td0File t;
    t.compressed = true;
    t.rate_code = 0;
    t.drive_type = 3;
    t.comment = "report";
    for (int c = 0; c < 2; ++c) {
        Td0Track tr{c, 0, {}};
        for (int r = 1; r <= 9; ++r)
            tr.sectors.push_back({static_cast<std::uint8_t>(c), 0, static_cast<std::uint8_t>(r), 2,
                                  static_cast<std::uint8_t>(r == 4 ? 0x02 : 0), pattern_bytes(512, static_cast<std::uint32_t>(r)),
                                  Td0Data::RUN_LENGTH});
        t.tracks.push_back(tr);
    }
    put("a.td0", td0_file(t));
    CqmFile q;
    q.image.assign(737280, 0xE5);
    q.sectors = 9;
    q.density = 0;
    put("a.cqm", cqm_file(q));
    return files;
}

TEST(ArchiveReports, JsonSurveysAndTheDiskMapCoverEachFormat) {
    const std::vector<std::string> files = archive_files();
    ImageReportRequest req;
    req.paths = files;
    req.json = true;
    std::string out, err, report;
    ASSERT_EQ(image_report_main(req, &out, &err), 0) << err;
    EXPECT_TRUE(schema_accepts(out, &report)) << report;
    for (const char* key : {"edsk", "dsk", "d88", "td0", "copyqm"})
        EXPECT_NE(out.find(std::string("\"format\":\"") + key + "\""), std::string::npos) << key;
    req.json = false;
    req.summary = true;
    out.clear();
    ASSERT_EQ(image_report_main(req, &out, &err), 0) << err;
    EXPECT_NE(out.find("a.edsk: edsk, 80 cylinders, 2 heads (720K), 0 tracks with anomalies, standard"), std::string::npos) << out;
    EXPECT_NE(out.find("a.cqm: copyqm, 80 cylinders, 2 heads (720K)"), std::string::npos) << out;
    EXPECT_NE(out.find("a.td0: td0, 2 cylinders, 2 heads"), std::string::npos) << out;
    req.summary = false;
    req.paths = {files[3]};
    req.disk_map = scratch_dir() + "/map.png";
    out.clear();
    ASSERT_EQ(image_report_main(req, &out, &err), 0) << err;
    EXPECT_EQ(read_all(req.disk_map).substr(1, 3), "PNG");
}

// --convert IN OUT --force, the lines of a lossy one in `err`.
int convert_forced(const std::string& in, const std::string& out, bool lossy, std::string* err) {
    ConvertOptions o;
    o.lossy = lossy;
    o.force = true;
    std::string said;
    return convert_main(in, out, o, &said, err);
}

TEST(ArchiveReports, ConvertReadsEachAndWritesOnlyTheWritable) {
    const std::vector<std::string> files = archive_files();
    std::string err;
    for (const std::string& f : files) {
        // The TD0 file holds two tracks with a data error: IMD keeps them, a raw image could not.
        const std::string out = f + (f.find(".td0") != std::string::npos ? ".imd" : ".img");
        EXPECT_EQ(convert_forced(f, out, false, &err), 0) << f << ": " << err;
    }
    for (const char* ext : {".edsk", ".d88"}) EXPECT_EQ(convert_forced(files[4], files[4] + ext, false, &err), 0) << err;
    for (const char* ext : {".td0", ".cqm"}) {
        EXPECT_EQ(convert_forced(files[0], files[0] + ext, false, &err), 2) << ext;
        EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
    }
}

// A damaged or oversized archive from the command line: one line on standard error, status 2,
// the file untouched.
TEST(ArchiveReports, BadFilesGiveOneLineAndStatusTwo) {
    const std::vector<std::string> files = archive_files();
    const std::string dir = scratch_dir();
    std::string td0 = read_all(files[3]);
    td0[td0.size() / 2] = static_cast<char>(td0[td0.size() / 2] ^ 0x55);  // compressed: the damage spreads
    write_all(dir + "/bad.td0", td0);
    std::string big = read_all(files[0]);
    big.resize(17u << 20, '\0');  // past the EDSK size cap
    write_all(dir + "/big.edsk", big);
    std::string d88 = read_all(files[2]);
    write_all(dir + "/cut.d88", d88.substr(0, d88.size() / 3));
    std::string cqm = read_all(files[4]);
    cqm[0x20] ^= 1;
    write_all(dir + "/bad.cqm", cqm);
    for (const char* name : {"bad.td0", "big.edsk", "cut.d88", "bad.cqm"}) {
        const std::string path = dir + "/" + name, before = read_all(path), err = dir + "/err.txt";
        const std::string cmd = std::string(DISKLENS_BINARY) + " --image-info " + path + " > /dev/null 2> " + err;
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << name;
        const std::string said = read_all(err);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << name << ": " << said;
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_TRUE(read_all(path) == before) << name;
    }
}

}  // namespace
}  // namespace pc::test
