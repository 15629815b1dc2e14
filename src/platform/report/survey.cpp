// Survey lines; see survey.h.
#include "platform/report/survey.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/flux/flux.h"
#include "platform/formats/image_file.h"
#include "platform/report/image_list.h"
#include "platform/report/image_verdict.h"
#include "platform/report/report_input.h"
#include "platform/report/report_json.h"
#include "platform/util/text_format.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

// ---- The memory budget ----
//
// A survey reads as many images at once as there are cores, but a flux capture holds its
// file and its flux (about twice the file) while it is read: an image is started only when
// what the images being read are expected to hold, and its own share, fit the budget. One
// image is always let in, however large, so that every image gets its line.

constexpr std::size_t MB = 1000 * 1000;
std::size_t budget_bytes = 0;  // 0 until set or first asked: the default then
std::mutex budget_mutex;
std::condition_variable budget_freed;
std::size_t budget_in_use = 0;

std::size_t default_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
    const std::size_t machine = pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) : 0;
    // A small share, so that a survey beside other work leaves the machine its memory.
    return std::max<std::size_t>(256 * MB, machine / 64);
}

std::size_t regular_file_bytes(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
}

// What reading `path` is expected to hold: its file while it is read, and after that its
// flux (16-bit intervals: as much as an SCP file, twice a stream file), decoded tracks and the
// analysis.
struct ImageCost {
    std::size_t file = 0, after = 0;
};

ImageCost expected_cost(const std::string& path) {
    constexpr std::size_t TRACKS = 8 * MB;  // decoded tracks, records and the report of a disk
    std::error_code ec;
    std::size_t size = 0;
    bool stream = false;
    if (fs::is_directory(path, ec)) {  // a stream set read as a whole
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            size += regular_file_bytes(it->path());
        stream = true;
    } else if (const std::string key = stream_set_key(fs::path(path).filename().string()); !key.empty()) {
        const fs::path dir = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (stream_set_key(it->path().filename().string()) == key) size += regular_file_bytes(it->path());
        stream = true;
    } else {
        size = regular_file_bytes(path);
    }
    return {size, (stream ? 2 * size : size) + TRACKS};
}

// Holds an image's share of the budget while it is read.
class BudgetShare {
public:
    explicit BudgetShare(const ImageCost& cost) : cost_(cost), bytes_(cost.file + cost.after) {
        const std::size_t budget = survey_memory_budget();
        std::unique_lock<std::mutex> lock(budget_mutex);
        budget_freed.wait(lock, [&] { return budget_in_use == 0 || budget_in_use + bytes_ <= budget; });
        budget_in_use += bytes_;
    }
    // The file's bytes are freed once its disk is made.
    void file_read() { give_back(cost_.file); }
    ~BudgetShare() { give_back(bytes_); }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

private:
    static constexpr std::size_t LARGE = 32 * MB;

    void give_back(std::size_t n) {
        n = std::min(n, bytes_);
        if (n == 0) return;
        {
            std::lock_guard<std::mutex> lock(budget_mutex);
            budget_in_use -= n;
            bytes_ -= n;
        }
        // A capture's memory given back to the system, not kept in this thread's heap for an
        // image it may never read: the budget counts what the process holds.
        if (cost_.file + cost_.after > LARGE) ::malloc_trim(0);
        budget_freed.notify_all();
    }

    ImageCost cost_;
    std::size_t bytes_;
};

}  // namespace

void set_survey_memory_mb(std::size_t mb) {
    std::lock_guard<std::mutex> lock(budget_mutex);
    budget_bytes = mb * MB;
}

std::size_t survey_memory_budget() {
    static const std::size_t fallback = default_budget();
    std::lock_guard<std::mutex> lock(budget_mutex);
    return budget_bytes ? budget_bytes : fallback;
}

std::string reason_of(const std::string& path, const std::string& error) {
    if (error.empty()) return "cannot be read";
    return error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
}

SurveyLine survey_line(const std::string& path, bool json) {
    // Taken first, so that it is given back after the disk is freed.
    BudgetShare share(expected_cost(path));
    SurveyLine line;
    std::string error;
    ImageFormat f = ImageFormat::UNKNOWN;
    ImageFacts facts;
    std::unique_ptr<Disk> d;
    // The text line names no file digest: only a JSON line has them taken.
    if (openable_image(path, &error)) d = load_report_image(path, &f, &error, &facts, json);
    share.file_read();
    if (!d) {
        line.failed = true;
        // The loader's line names the file first; the survey line names it once.
        const std::string reason = reason_of(path, error);
        line.text = json ? json_line(unreadable_json(path, reason)) : path + ": unreadable: " + reason;
        if (json) line.text.pop_back();
        return line;
    }
    // Every revolution the analysis reads decoded at once on the free cores, not one by one.
    flux_decode_all(*d, true);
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
