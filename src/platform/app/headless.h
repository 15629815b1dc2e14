// The headless front end: keys from a script, the screens the program waits on into a log.
// The rules of when a scripted key arrives and when the run ends are those of the automation
// contract: a key goes in when the program waits for one with the buffer empty (a blocking
// read, or key tests repeated for 50 ms of virtual time with no port touched in between),
// or at its <after:N> time; a wait with the script used up ends the run with status 0; ten
// minutes of virtual time without a key taken end it with status 3.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/app/key_script.h"
#include "platform/console/screen_log.h"
#include "platform/machine/clock.h"
#include "platform/machine/frontend.h"

namespace pc {

constexpr Nanos KEY_TEST_WAIT_NS = 50 * NS_PER_MS;
constexpr Nanos GUARD_NS = 10 * 60 * NS_PER_S;
constexpr Nanos LOGGED_WAIT_NS = SCREEN_LOG_WAIT_NS;
constexpr int GUARD_STATUS = 3;
constexpr Nanos STOP_CHECK_NS = 10 * NS_PER_MS;

class HeadlessFrontEnd : public FrontEnd {
public:
    // `log_screens`: keep the screen log (--screen-log, or a caller that reads it).
    HeadlessFrontEnd(Machine& m, std::vector<ScriptItem> script, bool log_screens = true);
    ~HeadlessFrontEnd() override;

    void key_wanted(Machine& m) override;
    void key_tested(Machine& m) override;
    void wait_started(Machine& m, Nanos ns) override;
    void key_taken(Machine& m) override;
    Nanos key_tests_quiet_until(Machine& m) override;

    // The --screen-log text so far (empty when it goes to a file and is not kept).
    const std::string& screen_log() const { return log_.text(); }
    // See ScreenLog::stream_to and ScreenLog::flush.
    void stream_log_to(std::FILE* file, bool keep) { log_.stream_to(file, keep); }
    void flush_log() { log_.flush(); }
    static constexpr std::size_t LOG_CHUNK = ScreenLog::LOG_CHUNK;
    bool script_used_up() const;

private:
    void schedule(Machine& m);  // takes <Shift> and <after:N> items at the head of the script
    void log_screen(Machine& m, const char* what, Nanos since);
    void deliver_or_end(Machine& m);
    void key_test_run(Machine& m);  // key_tested() beyond its first compares

    Machine& m_;
    std::vector<ScriptItem> script_;
    std::size_t next_ = 0;
    ScreenLog log_;
    bool log_screens_ = true;
    Event timed_key_;  // an <after:N> key on its way
    std::uint16_t timed_word_ = 0;
    Event guard_;
    Event stop_check_;  // a stop signal of the process ends the run at the next check
    bool shift_from_script_ = false;
    std::uint8_t shift_before_ = 0;
    // A run of key tests with nothing else done: when it began and the port count then.
    bool testing_ = false;
    bool test_wait_logged_ = false;
    Nanos testing_since_ = 0;
    Nanos testing_until_ = 0;  // testing_since_ + KEY_TEST_WAIT_NS
    std::uint64_t testing_ports_ = 0;
};

}  // namespace pc
