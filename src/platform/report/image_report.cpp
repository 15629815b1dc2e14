// --image-info dispatch; see image_report.h.
#include "platform/report/image_report.h"

#include <filesystem>
#include <malloc.h>

#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/report/disk_map.h"
#include "platform/report/report_json.h"
#include "platform/report/survey.h"

namespace pc {

namespace {

void add_line(std::string* to, const std::string& line) {
    if (!line.empty()) *to += line + "\n";
}

// The full report of one image (text or JSON); false when it cannot be read.
bool full_report(const std::string& path, bool json, std::string* out, std::string* err) {
    if (!openable_image(path, err)) return false;
    if (!json) return image_info_main(path, out, err) == 0;
    ImageFormat f = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> d = load_image(path, &f, err);
    if (!d) return false;
    *out = image_json(path, f, *d, analyse_disk(*d)).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return true;
}

}  // namespace

int image_report_main(const ImageReportRequest& req, std::string* out, std::string* err) {
    const bool several = req.paths.size() != 1 || req.summary;
    if (!req.disk_map.empty()) {
        std::error_code ec;
        if (req.paths.size() != 1 || req.summary || std::filesystem::is_directory(req.paths[0], ec)) {
            add_line(err, "--disk-map: draws one image; give --image-info a single file");
            return 2;
        }
        std::string e;
        if (!write_disk_map(req.paths[0], req.disk_map, &e)) {
            add_line(err, e);
            return 2;
        }
        return 0;
    }
    std::vector<std::string> inputs = several ? survey_inputs(req.paths, req.recursive) : req.paths;
    if (inputs.size() > 1) {
        // Each image's file and tracks are megabytes of memory: kept in the heap for the next
        // image instead of mapped and unmapped (and faulted in again) for every one.
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    std::vector<std::string> texts(inputs.size()), errors(inputs.size());
    std::vector<char> failed(inputs.size(), 0);
    run_parallel(inputs.size(), [&](std::size_t i) {
        if (req.summary) {
            SurveyLine l = survey_line(inputs[i], req.json);
            texts[i] = l.text + "\n";
            failed[i] = l.failed;
        } else {
            failed[i] = !full_report(inputs[i], req.json, &texts[i], &errors[i]);
        }
    });
    int status = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        *out += texts[i];
        add_line(err, errors[i]);
        if (failed[i]) status = 2;
    }
    return status;
}

}  // namespace pc
