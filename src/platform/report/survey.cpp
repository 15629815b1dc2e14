// Survey lines; see survey.h.
#include "platform/report/survey.h"

#include "platform/formats/image_file.h"
#include "platform/report/image_list.h"
#include "platform/report/image_verdict.h"
#include "platform/report/report_input.h"
#include "platform/report/report_json.h"
#include "platform/util/text_format.h"

namespace pc {

std::string reason_of(const std::string& path, const std::string& error) {
    if (error.empty()) return "cannot be read";
    return error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
}

SurveyLine survey_line(const std::string& path, bool json) {
    SurveyLine line;
    std::string error;
    ImageFormat f = ImageFormat::UNKNOWN;
    ImageFacts facts;
    std::unique_ptr<Disk> d;
    // The text line names no file digest: only a JSON line has them taken.
    if (openable_image(path, &error)) d = load_report_image(path, &f, &error, &facts, json);
    if (!d) {
        line.failed = true;
        // The loader's line names the file first; the survey line names it once.
        const std::string reason = reason_of(path, error);
        line.text = json ? json_line(unreadable_json(path, reason)) : path + ": unreadable: " + reason;
        if (json) line.text.pop_back();
        return line;
    }
    const DiskAnalysis a = analyse_disk(*d);
    if (json) {
        line.text = json_line(summary_json(path, f, *d, a, facts));
        line.text.pop_back();
        return line;
    }
    const Judgement j = judge_disk(*d, a, facts.reader_notes);
    const StandardGeometry* g = j.looks_like;
    const int odd = a.tracks_with_anomalies();
    line.text = path + fmt(": %s, %d cylinder%s, %d head%s", format_key(f).c_str(), d->cylinders, d->cylinders == 1 ? "" : "s",
                           d->heads, d->heads == 1 ? "" : "s");
    if (g) line.text += std::string(" (") + g->name + ")";
    line.text += fmt(", %d track%s with anomalies, %s", odd, odd == 1 ? "" : "s", verdict_name(j.verdict));
    for (std::size_t i = 0; i < j.reasons.size(); ++i) line.text += (i ? "; " : ": ") + j.reasons[i];
    return line;
}

}  // namespace pc
