// The virtual clock: a min-heap of armed events ordered by due time, then arming order.
#include "platform/machine/clock.h"

#include <cstdint>

namespace pc {

// The heap holds bare pointers, so an event still armed must take itself out before its memory
// goes.
Event::~Event() {
    if (armed_ && clock_) clock_->disarm(*this);
}

static bool earlier(const Event* a, const Event* b) {
    return a->due() < b->due() || (a->due() == b->due() && a->order_less(b));
}

void Clock::arm(Event& event, Nanos due) {
    // A due time in the past becomes now, so firing it cannot move time back.
    if (due < now_) due = now_;
    // An event sits in the heap once at most; re-arming also gives it a new order number, behind
    // others due at the same instant.
    if (event.armed_) disarm(event);
    event.clock_ = this;
    event.due_ = due;
    event.order_ = next_order_++;
    event.armed_ = true;
    heap_.push_back(&event);
    sift_up(heap_.size() - 1);
    refresh_next();
}

void Clock::disarm(Event& event) {
    if (!event.armed_) return;
    std::size_t i = index_of(&event);
    if (i < heap_.size()) remove_at(i);
    event.armed_ = false;
    refresh_next();
}

void Clock::run_until(Nanos t) {
    while (!heap_.empty() && heap_.front()->due_ <= t) {
        Event* e = heap_.front();
        remove_at(0);
        refresh_next();
        // Out of the heap and disarmed before the callback runs, so that the callback can arm the
        // same event again.
        e->armed_ = false;
        if (e->due_ > now_) now_ = e->due_;
        e->fire_();
    }
    // A callback may itself have moved time beyond `t`.
    if (t > now_) now_ = t;
}

// Scans the whole heap, since its front may be quiet.
Nanos Clock::next_loud_due() const {
    Nanos due = INT64_MAX;
    for (const Event* e : heap_)
        if (!e->quiet_ && e->due_ < due) due = e->due_;
    return due;
}

void Clock::reset() {
    for (Event* e : heap_) e->armed_ = false;
    heap_.clear();
    next_due_ = INT64_MAX;
    now_ = 0;
    next_order_ = 0;
}

void Clock::sift_up(std::size_t i) {
    while (i > 0) {
        std::size_t parent = (i - 1) / 2;
        if (!earlier(heap_[i], heap_[parent])) break;
        std::swap(heap_[i], heap_[parent]);
        i = parent;
    }
}

void Clock::sift_down(std::size_t i) {
    for (;;) {
        std::size_t l = 2 * i + 1, r = l + 1, m = i;
        if (l < heap_.size() && earlier(heap_[l], heap_[m])) m = l;
        if (r < heap_.size() && earlier(heap_[r], heap_[m])) m = r;
        if (m == i) break;
        std::swap(heap_[i], heap_[m]);
        i = m;
    }
}

void Clock::remove_at(std::size_t i) {
    std::size_t last = heap_.size() - 1;
    if (i != last) {
        heap_[i] = heap_[last];
        heap_.pop_back();
        // The moved entry may come from another branch and belong higher: with dues 1, 10, 2, 11,
        // 12, 3, 4, removing 11 puts 4 under 10, and only sift_up mends that.
        sift_down(i);
        sift_up(i);
    } else {
        heap_.pop_back();
    }
}

std::size_t Clock::index_of(const Event* e) const {
    for (std::size_t i = 0; i < heap_.size(); ++i)
        if (heap_[i] == e) return i;
    return heap_.size();
}

}  // namespace pc
