// Reports streamed in input order; see report_stream.h.
#include "platform/report/report_stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/util/text_format.h"

namespace pc {

namespace {

// Images taken past the last one written, per worker: enough that a slow image does not
// idle the others, few enough that memory stays that of a few images each.
constexpr std::size_t WINDOW_PER_WORKER = 4;
constexpr double PROGRESS_EVERY_S = 0.1;

}  // namespace

std::string progress_text(long long done, long long total, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string out = total >= 0 ? fmt("%lld of %lld images", done, total) : fmt("%lld images", done);
    if (seconds >= 0.5 && rate > 0) {
        out += rate >= 10 ? fmt(", %.0f/s", rate) : fmt(", %.1f/s", rate);
        if (total >= done) {
            const double left = static_cast<double>(total - done) / rate;
            out += left >= 60 ? fmt(", %.0f min left", left / 60) : fmt(", %.0f s left", left);
        }
    }
    return out;
}

int stream_reports(ImageList& list, const std::function<ReportOutput(const ListItem&)>& job, const ReportSink& sink) {
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t window = workers * WINDOW_PER_WORKER;
    std::mutex lock;
    std::condition_variable room;
    std::map<std::size_t, ReportOutput> done;  // finished, not yet written
    std::size_t taken = 0, written = 0;
    bool ended = false, failed = false;
    long long images = 0;
    const auto start = std::chrono::steady_clock::now();
    double shown = 0;
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

    bool visible = false;  // the progress line is on the screen
    // Writes what is finished in order, and the progress line at most every tenth of a
    // second (the lock held). The line is taken off before a line goes to the terminal.
    auto write_ready = [&] {
        for (auto it = done.find(written); it != done.end(); it = done.find(written)) {
            const bool to_screen = !it->second.err.empty() || (sink.out_on_terminal && !it->second.out.empty());
            if (visible && to_screen) {
                sink.progress("");
                visible = false;
            }
            if (!it->second.out.empty()) sink.out(it->second.out);
            if (!it->second.err.empty()) sink.err(it->second.err);
            failed = failed || it->second.failed;
            done.erase(it);
            ++written;
        }
        if (!sink.progress) return;
        const double now = seconds();
        if (!visible || now - shown >= PROGRESS_EVERY_S) {
            sink.progress(progress_text(images, sink.total, now));
            shown = now;
            visible = true;
        }
    };
    auto work = [&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            room.wait(hold, [&] { return ended || taken < written + window; });
            if (ended) return;
            if (sink.stop && *sink.stop) {
                ended = true;
                room.notify_all();
                return;
            }
            ListItem item;
            if (!list.next(&item)) {
                ended = true;
                room.notify_all();
                return;
            }
            const std::size_t index = taken++;
            hold.unlock();
            ReportOutput r = job(item);
            hold.lock();
            if (item.kind != ListItem::NOTE) ++images;
            done[index] = std::move(r);
            write_ready();
            room.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    {
        std::lock_guard<std::mutex> hold(lock);
        write_ready();
        if (visible) sink.progress("");
    }
    if (sink.stop && *sink.stop) return 128 + *sink.stop;
    return failed || list.failed() ? 2 : 0;
}

}  // namespace pc
