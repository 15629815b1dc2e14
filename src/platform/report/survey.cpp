// Surveys; see survey.h.
#include "platform/report/survey.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>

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

}  // namespace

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
    SurveyLine line;
    std::string error;
    ImageFormat f = ImageFormat::UNKNOWN;
    std::unique_ptr<Disk> d;
    if (openable_image(path, &error)) d = load_image(path, &f, &error);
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
