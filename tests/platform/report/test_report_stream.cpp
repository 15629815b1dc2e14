// Reports streamed as they are done: every image's lines in input order whatever order the
// images finish in, no more images taken than the window past the last one written, a stop
// that keeps what was written, a progress line cleared at the end; and the list of images a
// run's arguments, folders and path lists name, walked one at a time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/report/image_list.h"
#include "platform/report/report_stream.h"
#include "report_fixture.h"

namespace pc {
namespace {

using namespace pc::test;

// A list of `n` made-up paths "0", "1", ... (the job below never opens them).
std::vector<std::string> numbers(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(std::to_string(i));
    return v;
}

TEST(ReportStream, LinesInInputOrderWithTheImagesInFlightBounded) {
    const int n = 300;
    ImageList list(numbers(n), false);
    std::vector<std::string> written;
    std::atomic<int> out_count{0};
    std::atomic<long> most_ahead{0};
    ReportSink sink;
    sink.out = [&](const std::string& s) {
        written.push_back(s);
        ++out_count;
    };
    sink.err = [](const std::string&) {};
    const auto job = [&](const ListItem& item) {
        const int i = std::stoi(item.path);
        // Later images finish first now and then: the output waits for the ones before.
        std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 13 == 0 ? 3000 : 50));
        const long ahead = i - out_count.load();
        long seen = most_ahead.load();
        while (ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead)) {}
        return ReportOutput{item.path + "\n", {}, i == 17};
    };
    EXPECT_EQ(stream_reports(list, job, sink), 2);  // image 17 failed
    ASSERT_EQ(written.size(), static_cast<std::size_t>(n));  // one write per image, as each is done
    for (int i = 0; i < n; ++i) EXPECT_EQ(written[static_cast<std::size_t>(i)], std::to_string(i) + "\n");
    const long window = 4L * std::max(1u, std::thread::hardware_concurrency());
    EXPECT_LE(most_ahead.load(), window);
}

TEST(ReportStream, StopKeepsWhatWasWrittenAndProgressIsCleared) {
    ImageList list(numbers(100000), false);
    volatile std::sig_atomic_t stop = 0;
    int outs = 0;
    std::vector<std::string> progress;
    ReportSink sink;
    sink.out = [&](const std::string&) {
        if (++outs == 50) stop = SIGINT;
    };
    sink.err = [](const std::string&) {};
    sink.progress = [&](const std::string& s) { progress.push_back(s); };
    sink.total = 100000;
    sink.stop = &stop;
    const int status = stream_reports(list, [](const ListItem& i) { return ReportOutput{i.path + "\n", {}, false}; }, sink);
    EXPECT_EQ(status, 128 + SIGINT);
    EXPECT_GE(outs, 50);
    EXPECT_LT(outs, 50 + 4 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().find(" of 100000 images"), 1u);
    EXPECT_EQ(progress.back(), "");  // taken off the terminal at the end

    EXPECT_EQ(progress_text(10, 1000, 2.0), "10 of 1000 images, 5.0/s, 3 min left");
    EXPECT_EQ(progress_text(600, 10000, 1.0), "600 of 10000 images, 600/s, 16 s left");
    EXPECT_EQ(progress_text(5, -1, 0.1), "5 images");
    EXPECT_EQ(progress_text(100, 100000, 1.0), "100 of 100000 images, 100/s, 17 min left");
}

std::vector<ListItem> all_of(ImageList& list) {
    std::vector<ListItem> out;
    ListItem item;
    while (list.next(&item)) out.push_back(item);
    return out;
}

TEST(ImageList, FoldersPathListsAndWhatIsLeftOut) {
    const std::string dir = scratch_dir() + "/listed";
    for (const char* d : {"", "/sub", "/sub/deeper", "/empty", "/set"}) mkdir((dir + d).c_str(), 0755);
    for (const char* f : {"/b.img", "/a.img", "/sub/c.img", "/sub/deeper/d.img", "/x00.0.raw", "/x00.1.raw",
                          "/set/track00.0.raw", "/set/track00.1.raw", "/.hidden"})
        write_all(dir + f, "x");
    ImageList plain({dir, dir + "/empty", dir + "/missing.img"}, false);
    std::string got;
    for (const ListItem& i : all_of(plain))
        got += (i.kind == ListItem::IMAGE ? "image " : i.kind == ListItem::NOTE ? "note " : "empty ") +
               i.path.substr(dir.size()) + "\n";
    // In name order; the stream set in its own folder and the one among files are one image
    // each; a subfolder is said to be left out; a folder given that has no image says so.
    EXPECT_EQ(got, "image /a.img\nimage /b.img\nnote /empty\nimage /set\nnote /sub\nimage /x00.0.raw\n"
                   "empty /empty\nimage /missing.img\n");

    ImageList deep({dir}, true);
    got.clear();
    for (const ListItem& i : all_of(deep)) got += i.path.substr(dir.size()) + (i.kind == ListItem::IMAGE ? "\n" : " !\n");
    EXPECT_EQ(got, "/a.img\n/b.img\n/set\n/sub/c.img\n/sub/deeper/d.img\n/x00.0.raw\n");

    // A list of paths, one a line or NUL-terminated; its folders are walked as arguments are.
    const std::string lines = scratch_dir() + "/paths.txt", nul = scratch_dir() + "/paths.nul";
    write_all(lines, dir + "/b.img\n\n" + dir + "/sub\n");
    write_all(nul, dir + "/a.img" + '\0' + dir + "/name with\nnewline.img" + '\0');
    ImageList from({dir + "/a.img"}, false, {lines, false});
    got.clear();
    for (const ListItem& i : all_of(from)) got += i.path.substr(dir.size()) + "\n";
    EXPECT_EQ(got, "/a.img\n/b.img\n/sub/c.img\n/sub/deeper\n");
    ImageList zero({}, false, {nul, true});
    const std::vector<ListItem> z = all_of(zero);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[1].path, dir + "/name with\nnewline.img");
    ImageList none({}, false, {scratch_dir() + "/no-such-list", false});
    const std::vector<ListItem> n = all_of(none);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].kind, ListItem::NOTE);
    EXPECT_NE(n[0].note.find("--files-from " + scratch_dir() + "/no-such-list: No such file"), std::string::npos);
    EXPECT_TRUE(none.failed());
}

}  // namespace
}  // namespace pc
