// Helpers the report tests share: image files of each kind in a scratch folder and the
// schema check of JSON output.
#pragma once

#include <cstdio>
#include <string>

#include "platform/media/formats_fixture.h"
#include "platform/formats/image_file.h"
#include "platform/session/save_image.h"

namespace pc::test {

// Saves `d` as `name` in the scratch folder and gives its path.
inline std::string saved(const Disk& d, const std::string& name, ImageFormat f) {
    const std::string path = scratch_dir() + "/" + name;
    std::string err;
    EXPECT_TRUE(save_image(d, path, f, &err)) << name << ": " << err;
    return path;
}

inline Disk standard_144() { return standard_disk(*geometry_by_name("1.44M"), nullptr); }

// Runs the schema validator over `json_lines`; its report on failure.
inline bool schema_accepts(const std::string& json_lines, std::string* report) {
    const std::string in = scratch_dir() + "/validate-in.jsonl";
    write_all(in, json_lines);
    const std::string cmd = std::string("python3 ") + DISKLENS_SOURCE_DIR + "/tests/platform/report/validate_image_info.py " +
                            DISKLENS_SOURCE_DIR + "/docs/image-info.schema.json < " + in + " 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    report->clear();
    while (p && std::fgets(buf, sizeof buf, p)) *report += buf;
    return p && pclose(p) == 0;
}

}  // namespace pc::test
