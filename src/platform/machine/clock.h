// The machine's one time base and its event queue.
//
// Virtual time is a count of nanoseconds from power-on that never goes back. Devices arm
// Events for the moment something happens to them (an index pulse, a byte under the head, a
// timer tick); the clock fires them in due order while time is spent. An event fires once;
// its callback re-arms it when the device wants another. Nothing here knows the wall clock.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <vector>

namespace pc {

using Nanos = std::int64_t;

constexpr Nanos NS_PER_US = 1000;
constexpr Nanos NS_PER_MS = 1000 * 1000;
constexpr Nanos NS_PER_S = 1000 * 1000 * 1000;

class Clock;

class Event {
public:
    explicit Event(std::function<void()> fire) : fire_(std::move(fire)) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    bool armed() const { return armed_; }
    Nanos due() const { return due_; }
    // A quiet event changes nothing that a device or the program can read (it may only end
    // the run): an idle loop may jump over it, the clock firing it at its own instant.
    void set_quiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }
    bool order_less(const Event* other) const { return order_ < other->order_; }

private:
    friend class Clock;
    std::function<void()> fire_;
    Clock* clock_ = nullptr;
    Nanos due_ = 0;
    std::uint64_t order_ = 0;  // ties fire in arming order
    bool armed_ = false;
    bool quiet_ = false;
};

class Clock {
public:
    Nanos now() const { return now_; }

    // Arms (or re-arms) `event` to fire at `due` (not before now).
    void arm(Event& event, Nanos due);
    void disarm(Event& event);

    // Due time of the earliest armed event, or INT64_MAX.
    Nanos next_due() const { return next_due_; }
    // The same, of events that are not quiet.
    Nanos next_loud_due() const;

    // Moves time forward to `t`, firing every event due at or before it, each with now()
    // equal to its own due time. Callbacks may arm further events, which fire too when due.
    void run_until(Nanos t);

    void reset();  // back to 0 with nothing armed

    // Moves time to `t` when nothing is due before it (the caller checked next_due()).
    void advance_idle(Nanos t) {
        if (t > now_) now_ = t;
    }

private:
    void sift_up(std::size_t i);
    void sift_down(std::size_t i);
    void remove_at(std::size_t i);
    std::size_t index_of(const Event* e) const;

    void refresh_next() { next_due_ = heap_.empty() ? INT64_MAX : heap_.front()->due_; }

    Nanos now_ = 0;
    Nanos next_due_ = INT64_MAX;
    std::uint64_t next_order_ = 0;
    std::vector<Event*> heap_;  // min-heap on (due, order)
};

}  // namespace pc
