// --image-info dispatch; see image_report.h.
#include "platform/report/image_report.h"

#include <unistd.h>

#include <cstdio>

#include "platform/formats/image_file.h"
#include "platform/formats/convert.h"
#include "platform/report/disk_text.h"
#include "platform/report/disk_map.h"
#include "platform/report/disk_text.h"
#include "platform/report/flux_text.h"
#include "platform/report/report_input.h"
#include "platform/report/image_list.h"
#include "platform/report/report_json.h"
#include "platform/report/survey.h"

namespace pc {

namespace {

std::string line_of(const std::string& text) { return text.empty() || text.back() == '\n' ? text : text + "\n"; }

// The full report of one image (text or JSON).
ReportOutput full_report(const std::string& path, bool json) {
    ReportOutput r;
    std::string error;
    ImageFormat f = ImageFormat::UNKNOWN;
    ImageFacts facts;
    std::unique_ptr<Disk> d;
    if (openable_image(path, &error)) d = load_report_image(path, &f, &error, &facts);
    if (!d) {
        r.failed = true;
        if (error.empty()) error = path + ": cannot be read";
        r.err = line_of(error);
        // A pipeline of one file per job keeps the document of a file it cannot read.
        if (json) r.out = json_line(unreadable_json(path, reason_of(path, error)));
        return r;
    }
    if (json) {
        AnalysisOptions opt;
        opt.sector_sha256 = true;
        r.out = json_line(image_json(path, f, *d, analyse_disk(*d, opt), facts));
        return r;
    }
    r.out = image_info_text(path, f, *d, facts);
    return r;
}

ReportOutput report_of(const ListItem& item, const ImageReportRequest& req) {
    ReportOutput r;
    if (item.kind == ListItem::NOTE) {
        r.err = line_of(item.note);
        return r;
    }
    if (item.kind == ListItem::EMPTY_FOLDER) {
        const std::string reason = "no images in this folder";
        r.failed = true;
        if (req.summary) {
            r.out = req.json ? json_line(unreadable_json(item.path, reason)) : item.path + ": unreadable: " + reason + "\n";
        } else {
            r.err = item.path + ": " + reason + "\n";
            if (req.json) r.out = json_line(unreadable_json(item.path, reason));
        }
        return r;
    }
    if (!req.summary) return full_report(item.path, req.json);
    const SurveyLine l = survey_line(item.path, req.json);
    r.out = l.text + "\n";
    r.failed = l.failed;
    return r;
}

int disk_map_main(const ImageReportRequest& req, const ReportSink& sink) {
    // One image: a file, or a stream set given as its folder or any of its files.
    ImageList list(req.paths, false, req.files_from);
    std::vector<std::string> images;
    ListItem item;
    while (images.size() < 2 && list.next(&item))
        if (item.kind == ListItem::IMAGE) images.push_back(item.path);
    if (req.summary || images.size() != 1 || req.paths.size() + !req.files_from.name.empty() != 1) {
        sink.err("--disk-map: draws one image; give --image-info a single file\n");
        return 2;
    }
    std::string e;
    if (!write_disk_map(images[0], req.disk_map, &e)) {
        sink.err(line_of(e));
        return 2;
    }
    return 0;
}

}  // namespace

int image_report_run(const ImageReportRequest& req, ReportSink sink) {
    if (!req.disk_map.empty()) return disk_map_main(req, sink);
    if (sink.progress && sink.total < 0 && req.files_from.name != "-") {
        // Counted first, when the count can be had without reading the images.
        ImageList count(req.paths, req.recursive, req.files_from);
        ListItem item;
        sink.total = 0;
        while (count.next(&item)) sink.total += item.kind != ListItem::NOTE;
    }
    ImageList list(req.paths, req.recursive, req.files_from);
    return stream_reports(list, [&](const ListItem& item) { return report_of(item, req); }, sink);
}

int image_report_main(const ImageReportRequest& req, std::string* out, std::string* err) {
    ReportSink sink;
    sink.out = [out](const std::string& s) { *out += s; };
    sink.err = [err](const std::string& s) { *err += s; };
    return image_report_run(req, sink);
}

ReportSink process_sink(const volatile std::sig_atomic_t* stop) {
    ReportSink sink;
    // Each image's lines go out whole and at once: a killed run keeps every line printed.
    sink.out = [](const std::string& s) {
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fflush(stdout);
    };
    sink.err = [](const std::string& s) {
        // Each line the tool's own, as every other line it gives on standard error.
        std::string lines;
        for (std::size_t at = 0, end; at < s.size(); at = end + 1) {
            end = s.find('\n', at);
            if (end == std::string::npos) end = s.size();
            lines += "disklens: " + s.substr(at, end - at) + "\n";
        }
        std::fwrite(lines.data(), 1, lines.size(), stderr);
        std::fflush(stderr);
    };
    if (isatty(STDERR_FILENO)) {
        sink.progress = [](const std::string& s) {
            // Over the line before ("\r" and the rest of the line cleared), or the line taken off.
            const std::string line = "\r" + (s.empty() ? std::string() : "disklens: " + s) + "\x1b[K";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        };
        sink.out_on_terminal = isatty(STDOUT_FILENO);
    }
    sink.stop = stop;
    return sink;
}

}  // namespace pc
