// Interval counts and the timing column of the read-IDs list (see id_timing.h).
#include "ops/id_timing.h"

#include <cstring>

std::uint32_t id_interval_counts(int reloads, unsigned last_count) {
    return static_cast<std::uint32_t>(reloads) * TIMER_PERIOD_COUNTS +
           (TIMER_PERIOD_COUNTS - last_count);
}

namespace {

// Hundredths of a millisecond in `counts`, rounded to nearest: counts * 100 / 1193.18 in
// whole numbers. The quotient is never exactly half-way (10000 * counts is even, 59659 odd),
// so this gives the digits printf's "%.2f" gives for counts / 1193.18.
std::uint64_t hundredths_of_ms(std::uint32_t counts) {
    const std::uint64_t num = static_cast<std::uint64_t>(counts) * 20000u;  // 2 * counts * 10000
    return (num + 119318u) / 238636u;                                       // / (2 * 119318), rounded
}

// Writes hundredths right-aligned in `width` characters as "ddd.dd"; returns the end.
char* put_ms(char* p, std::uint64_t h, int width) {
    char digits[24];
    int n = 0;
    digits[n++] = static_cast<char>('0' + h % 10);
    h /= 10;
    digits[n++] = static_cast<char>('0' + h % 10);
    h /= 10;
    digits[n++] = '.';
    do {
        digits[n++] = static_cast<char>('0' + h % 10);
        h /= 10;
    } while (h);
    for (int pad = width - n; pad > 0; --pad) *p++ = ' ';
    while (n) *p++ = digits[--n];
    return p;
}

}  // namespace

void id_timing_text(char* out, std::uint32_t total_counts, std::uint32_t interval_counts) {
    // "[%8.2f]%7.2f " without the floating-point formatter, which is the costly part of a
    // list of 24 IDs.
    char* p = out;
    *p++ = '[';
    p = put_ms(p, hundredths_of_ms(total_counts), 8);
    *p++ = ']';
    p = put_ms(p, hundredths_of_ms(interval_counts), 7);
    *p++ = ' ';
    *p = '\0';
}
