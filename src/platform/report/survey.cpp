// Surveys; see survey.h.
#include "platform/report/survey.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/flux/flux.h"
#include "platform/formats/image_file.h"
#include "platform/report/image_verdict.h"
#include "platform/report/report_json.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

// A folder whose files are all flux stream files is one capture, read as a whole.
bool is_stream_set_folder(const fs::path& dir) {
    std::error_code ec;
    bool any = false;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e2;
        if (name.empty() || name[0] == '.' || !it->is_regular_file(e2)) continue;
        if (stream_set_key(name).empty()) return false;
        any = true;
    }
    return any;
}

// Folders already listed, by device and inode: a link back up the tree is not followed again.
using Visited = std::set<std::pair<dev_t, ino_t>>;

bool first_visit(const fs::path& dir, Visited* visited) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return true;  // its own line will say why
    return visited->insert({st.st_dev, st.st_ino}).second;
}

void add_folder(const fs::path& dir, bool recursive, std::vector<std::string>* out, Visited* visited) {
    if (!first_visit(dir, visited)) return;
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') continue;
        entries.push_back(*it);
    }
    if (ec && entries.empty()) {  // unreadable folder: its own line says why
        out->push_back(dir.string());
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    std::set<std::string> sets_seen;
    for (const fs::directory_entry& e : entries) {
        std::error_code e2;
        if (e.is_directory(e2)) {
            if (is_stream_set_folder(e.path())) out->push_back(e.path().string());
            else if (recursive) add_folder(e.path(), true, out, visited);
            continue;
        }
        const std::string key = stream_set_key(e.path().filename().string());
        if (!key.empty()) {
            // One line for the whole set, named by its first file in name order (a set need
            // not begin at track 0 side 0); the flux reader opens the set from any of them.
            if (!sets_seen.insert(key).second) continue;
            out->push_back(e.path().string());
            continue;
        }
        out->push_back(e.path().string());
    }
}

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
        // Small images' memory is kept in the heap for the next one; a capture's is given
        // back when it is freed (the heap's own policy), or the heaps of the threads that
        // read captures would keep the budget's worth each.
        static std::once_flag large;
        if (bytes_ > LARGE) std::call_once(large, [] {
            ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
            ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        });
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

bool openable_image(const std::string& path, std::string* error) {
    // A pipe or a device in a folder would block the survey or never end: not opened at all.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || fs::is_regular_file(st) || fs::is_directory(st)) return true;  // the loader says why
    *error = path + ": not a regular file";
    return false;
}

std::string stream_set_key(const std::string& name) {
    // NAME + two-digit track + "." + side + ".raw"
    const std::string tail = ".raw";
    if (name.size() < 2 + 2 + tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    const std::size_t side = name.size() - tail.size() - 1;
    if (name[side - 1] != '.' || (name[side] != '0' && name[side] != '1')) return {};
    const std::size_t track = side - 3;
    if (!std::isdigit(static_cast<unsigned char>(name[track])) ||
        !std::isdigit(static_cast<unsigned char>(name[track + 1])))
        return {};
    return name.substr(0, track) + "00.0.raw";
}

std::vector<std::string> survey_inputs(const std::vector<std::string>& args, bool recursive) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        std::error_code ec;
        Visited visited;
        if (fs::is_directory(a, ec) && !is_stream_set_folder(a)) add_folder(a, recursive, &out, &visited);
        else out.push_back(a);
    }
    return out;
}

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
    const std::size_t workers = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) job(i);
    };
    std::vector<std::thread> pool;
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

SurveyLine survey_line(const std::string& path, bool json) {
    // Taken first, so that it is given back after the disk is freed.
    BudgetShare share(expected_cost(path));
    SurveyLine line;
    std::string error;
    ImageFormat f = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> d;
    if (openable_image(path, &error)) d = load_image(path, &f, &error);
    share.file_read();
    if (!d) {
        line.failed = true;
        if (error.empty()) error = path + ": cannot be read";
        // The loader's line names the file first; the survey line names it once.
        std::string reason = error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
        if (json)
            line.text = nlohmann::ordered_json{{"disklens_image_info", IMAGE_INFO_VERSION}, {"file", path},
                                       {"verdict", "unreadable"}, {"error", reason}}
                            .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        else
            line.text = path + ": unreadable: " + reason;
        return line;
    }
    // Every revolution the analysis reads decoded at once on the free cores, not one by one.
    flux_decode_all(*d, true);
    const DiskAnalysis a = analyse_disk(*d);
    const StandardGeometry* standard = standard_layout_of(*d, a);
    const Verdict v = standard ? Verdict::STANDARD : verdict_of(*d, a);
    const StandardGeometry* g = standard ? standard : nearest_geometry(*d, a);
    const int odd = a.tracks_with_anomalies();
    if (json) {
        line.text = nlohmann::ordered_json{{"disklens_image_info", IMAGE_INFO_VERSION},
                                   {"file", path},
                                   {"format", format_key(f)},
                                   {"cylinders", d->cylinders},
                                   {"heads", d->heads},
                                   {"geometry", g ? nlohmann::ordered_json(g->name) : nlohmann::ordered_json(nullptr)},
                                   {"tracks_with_anomalies", odd},
                                   {"verdict", verdict_name(v)}}
                        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } else {
        char buf[160];
        std::snprintf(buf, sizeof buf, ": %s, %d cylinder%s, %d head%s%s%s%s, %d track%s with anomalies, %s",
                      format_key(f).c_str(), d->cylinders, d->cylinders == 1 ? "" : "s", d->heads, d->heads == 1 ? "" : "s", g ? " (" : "",
                      g ? g->name : "", g ? ")" : "", odd, odd == 1 ? "" : "s", verdict_name(v));
        line.text = path + buf;
    }
    return line;
}

}  // namespace pc
