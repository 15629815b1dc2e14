// The screen log (--screen-log): each screen the program starts to wait on, a line
// "--- t=MS key" or "--- t=MS wait N" (virtual milliseconds) and then the 25 lines of 80
// characters as --screen-out writes them. Both front ends keep one: the headless one as the
// automation contract says, the terminal one at the same moments of a session typed by hand.
//
// A long run logs megabytes: the text goes to its file in writes of LOG_CHUNK bytes, and a
// screen's rows are made again only where they differ from one of the last few logged.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/clock.h"

namespace pc {

class Machine;

// An explicit wait of the program this long or longer is logged (a pop-up left up for 750
// ms, a message shown for 2000 ms); shorter ones are not.
constexpr Nanos SCREEN_LOG_WAIT_NS = 100 * NS_PER_MS;

class ScreenLog {
public:
    // Writes the logged screens to `file` as they are taken, in pieces of LOG_CHUNK bytes or
    // more, each in one write to an unbuffered file (the file stays the caller's); `keep`:
    // hold the text in memory too, for a caller that reads text().
    void stream_to(std::FILE* file, bool keep) {
        file_ = file;
        keep_ = keep;
        // A piece and the screen that completes it, in storage taken once.
        if (!keep) text_.reserve(LOG_CHUNK + 16 * 1024);
    }
    // Logs the screen now shown, as waited on since `since` for `what` ("key", "wait 750").
    void screen(const Machine& m, const char* what, Nanos since);
    // Writes what is not yet in the file: at the end of the run, before the file is closed.
    void flush();
    // The text so far (empty when it goes to a file and is not kept).
    const std::string& text() const { return text_; }

    static constexpr std::size_t LOG_CHUNK = 64 * 1024;

private:
    void append_screen_text(const Machine& m, std::string* out);
    void write();

    std::string text_;
    std::FILE* file_ = nullptr;
    bool keep_ = true;
    std::size_t written_ = 0;  // the part of text_ already in the file

    // The last logged texts of each screen row with the video cells each was made from: most
    // rows are the same from one logged screen to the next, and many as they were a screen
    // or two before (a list shown and left, a pop-up opened and closed).
    struct LoggedRow {
        std::uint32_t at = 0;
        int columns = 0;  // 0: nothing kept
        std::array<std::uint8_t, 2 * 80> cells{};
        std::string text;
        std::array<std::uint16_t, 80 + 1> offsets{};  // where each cell's text begins, and the end
    };
    static constexpr int ROW_VERSIONS = 3;
    struct RowHistory {
        std::array<LoggedRow, ROW_VERSIONS> versions;
        std::array<std::uint8_t, ROW_VERSIONS> order{0, 1, 2};  // indexes, last logged first
        void promote(int k) {  // order[k] becomes the last logged
            const std::uint8_t v = order[static_cast<std::size_t>(k)];
            for (int i = k; i > 0; --i) order[static_cast<std::size_t>(i)] = order[static_cast<std::size_t>(i - 1)];
            order[0] = v;
        }
    };
    std::vector<RowHistory> rows_;
    // Of the versions of a row kept at `at` for `columns`, the one whose changed characters
    // against `cells` span the fewest (-1: none kept there), and that span.
    static int closest_version(const RowHistory& h, std::uint32_t at, int columns, const std::uint8_t* cells,
                               int shown, int* first, int* last);
    // Makes the text of characters `first` to `last` of a kept row again from `cells`.
    static void remake_span(LoggedRow& row, const std::uint8_t* cells, int first, int last);
};

}  // namespace pc
