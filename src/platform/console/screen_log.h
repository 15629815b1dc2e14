// The screen log (--screen-log): each screen the program starts to wait on, a line
// "--- t=MS key" or "--- t=MS wait N" (virtual milliseconds) and then the 25 lines of 80
// characters as --screen-out writes them. Both front ends keep one: the headless one as the
// automation contract says, the terminal one at the same moments of a session typed by hand.
//
// A long run logs megabytes: the text goes to its file in writes of LOG_CHUNK bytes, and a
// screen's rows are made again only where they differ from one of the last few logged
// (ScreenTextLog, screen_dump.h).
#pragma once

#include <cstdio>
#include <string>

#include "platform/console/screen_dump.h"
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
    void write();

    std::string text_;
    std::FILE* file_ = nullptr;
    bool keep_ = true;
    std::size_t written_ = 0;  // the part of text_ already in the file
    ScreenTextLog rows_;       // each screen's text, made again only where rows changed
};

}  // namespace pc
