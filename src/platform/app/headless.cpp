// The headless front end (see headless.h for the rules it keeps).
#include "platform/app/headless.h"

#include <cinttypes>
#include <cstdio>

#include "platform/app/stop_signals.h"
#include "platform/console/console.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"

namespace pc {

HeadlessFrontEnd::HeadlessFrontEnd(Machine& m, std::vector<ScriptItem> script, bool log_screens)
    : m_(m),
      script_(std::move(script)),
      log_screens_(log_screens),
      timed_key_([this] {
          m_.keyboard->push(timed_word_);  // a full buffer drops it, as the BIOS does
      }),
      guard_([] { throw RunEnded{GUARD_STATUS}; }),
      stop_check_([this] {
          if (stop_signal) throw RunEnded{128 + stop_signal};
          m_.clock.arm(stop_check_, m_.now() + STOP_CHECK_NS);
      }) {
    // Both only end the run: an idle loop of the program may be jumped over them.
    guard_.set_quiet(true);
    stop_check_.set_quiet(true);
    m.clock.arm(guard_, m.now() + GUARD_NS);
    m.clock.arm(stop_check_, m.now() + STOP_CHECK_NS);
    schedule(m);
}

HeadlessFrontEnd::~HeadlessFrontEnd() {
    m_.clock.disarm(timed_key_);
    m_.clock.disarm(guard_);
    m_.clock.disarm(stop_check_);
}

bool HeadlessFrontEnd::script_used_up() const {
    return next_ >= script_.size() && !timed_key_.armed();
}

void HeadlessFrontEnd::schedule(Machine& m) {
    while (next_ < script_.size() && !timed_key_.armed()) {
        const ScriptItem& it = script_[next_];
        if (it.kind == ScriptItem::Kind::SHIFT) {
            if (!shift_from_script_) shift_before_ = m.bda(0x17) & 0x03;
            shift_from_script_ = true;
            m.keyboard->set_shift_flags(0x03);
            ++next_;
        } else if (it.kind == ScriptItem::Kind::AFTER) {
            long ms = it.after_ms;
            ++next_;
            // <Shift> may stand between the delay and its key.
            while (next_ < script_.size() && script_[next_].kind == ScriptItem::Kind::SHIFT) {
                if (!shift_from_script_) shift_before_ = m.bda(0x17) & 0x03;
                shift_from_script_ = true;
                m.keyboard->set_shift_flags(0x03);
                ++next_;
            }
            if (next_ < script_.size() && script_[next_].kind == ScriptItem::Kind::KEY) {
                timed_word_ = script_[next_].key;
                ++next_;
                m.clock.arm(timed_key_, m.now() + static_cast<Nanos>(ms) * NS_PER_MS);
            }
        } else {
            return;  // a plain key: it waits for the program to wait
        }
    }
}

void HeadlessFrontEnd::log_screen(Machine& m, const char* what, Nanos since) {
    if (log_screens_) log_.screen(m, what, since);
}

void HeadlessFrontEnd::deliver_or_end(Machine& m) {
    if (timed_key_.armed()) {  // the next key is on its way: let time run to it
        m.spend(timed_key_.due() - m.now());
        return;
    }
    if (next_ < script_.size() && script_[next_].kind == ScriptItem::Kind::KEY) {
        m.keyboard->push(script_[next_].key);
        ++next_;
        return;
    }
    throw RunEnded{0};
}

void HeadlessFrontEnd::key_wanted(Machine& m) {
    testing_ = false;
    if (m.keyboard->empty()) {
        log_screen(m, "key", m.now());
        deliver_or_end(m);
    }
}

void HeadlessFrontEnd::key_tested(Machine& m) {
    // Most tests fall inside a run's first 50 ms: nothing to do, and kept to a few compares.
    if (testing_ && m.program_port_accesses == testing_ports_ && m.now() < testing_until_) return;
    key_test_run(m);
}

void HeadlessFrontEnd::key_test_run(Machine& m) {
    if (!testing_ || m.program_port_accesses != testing_ports_) {
        testing_ = true;
        test_wait_logged_ = false;
        testing_since_ = m.now();
        testing_until_ = testing_since_ + KEY_TEST_WAIT_NS;
        testing_ports_ = m.program_port_accesses;
        return;
    }
    if (m.now() < testing_until_) return;
    if (!test_wait_logged_) {  // the wait began with the first of these tests
        log_screen(m, "key", testing_since_);
        test_wait_logged_ = true;
    }
    if (timed_key_.armed()) return;  // it comes by itself while the program loops
    testing_ = false;
    deliver_or_end(m);
}

// A run of key tests with nothing else done changes nothing until its 50 ms have passed; past
// them, with the next key on its way by itself, nothing until that key comes (an event).
Nanos HeadlessFrontEnd::key_tests_quiet_until(Machine& m) {
    if (!testing_ || m.program_port_accesses != testing_ports_) return 0;
    if (m.now() < testing_until_) return testing_until_;
    return test_wait_logged_ && timed_key_.armed() ? INT64_MAX : 0;
}

void HeadlessFrontEnd::wait_started(Machine& m, Nanos ns) {
    if (ns >= LOGGED_WAIT_NS) {
        char what[48];
        std::snprintf(what, sizeof what, "wait %" PRId64, ns / NS_PER_MS);
        log_screen(m, what, m.now());
    }
}

void HeadlessFrontEnd::key_taken(Machine& m) {
    testing_ = false;
    if (shift_from_script_) {
        m.keyboard->set_shift_flags(shift_before_);
        shift_from_script_ = false;
    }
    m.clock.arm(guard_, m.now() + GUARD_NS);
    schedule(m);
}

}  // namespace pc
