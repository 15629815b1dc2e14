// The drive type fitted for a medium; the table is in drive_fit.h.
//
// The table needs the last formatted cylinder and the first formatted track at the highest
// rate, not every track: where the image's container gives each track's rate and rpm, only
// the tracks that can decide are decoded (usually two, the top cylinder and track 0), and
// decoding them early is what the first read would do anyway. Otherwise every track is made.
#include "platform/floppy/drive_fit.h"

#include "platform/media/disk.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace pc {
namespace {

constexpr int TRACKS = DISK_MAX_CYLINDERS * 2;

// A track a controller can find anything on: it holds at least one address mark.
bool formatted(const Track& t) {
    return !t.empty() && std::find(t.marks.begin(), t.marks.end(), 1) != t.marks.end();
}

struct Speed {
    int rate_kbps = 0, rpm = 300;
    bool maybe_formatted = false;  // false: a made track without marks
};

}  // namespace

int drive_type_for_disk(const Disk* disk) {
    if (!disk) return 4;
    // Each track's rate and rpm, from its container while it is not made yet.
    std::vector<Speed> speed(TRACKS);
    for (int i = 0; i < TRACKS; ++i) {
        Speed& s = speed[static_cast<std::size_t>(i)];
        if (const TrackSource* source = disk->pending_source(i / 2, i % 2)) {
            if (!source->speed(&s.rate_kbps, &s.rpm)) {
                disk->make_all();  // the container cannot tell: every track is looked at
                return drive_type_for_disk(disk);
            }
            s.maybe_formatted = true;
        } else {
            const Track& t = disk->tracks[static_cast<std::size_t>(i)];
            s = {t.rate_kbps, t.rpm, formatted(t)};
        }
    }
    // Past a few tracks without marks (a disk of noise), the rest are made several at a time.
    int made = 0;
    auto is_formatted = [&](int i) {
        if (!speed[static_cast<std::size_t>(i)].maybe_formatted) return false;
        if (disk->pending_source(i / 2, i % 2) && ++made > 8) disk->make_all();
        return formatted(disk->track(i / 2, i % 2));
    };

    int last = -1;
    for (int i = TRACKS - 1; i >= 0 && last < 0; --i)
        if (is_formatted(i)) last = i / 2;
    if (last < 0) return 4;

    // The highest rate of a formatted track and the rpm of the first such track.
    std::vector<int> rates;
    for (const Speed& s : speed)
        if (s.maybe_formatted && s.rate_kbps > 0) rates.push_back(s.rate_kbps);
    std::sort(rates.begin(), rates.end(), std::greater<int>());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    int rate = 0, rpm = 300;
    for (int r : rates) {
        for (int i = 0; i < TRACKS && rate == 0; ++i)
            if (speed[static_cast<std::size_t>(i)].rate_kbps == r && is_formatted(i)) {
                rate = r;
                rpm = speed[static_cast<std::size_t>(i)].rpm;
            }
        if (rate) break;
    }

    if (rate >= 1000) return 5;
    if (rate >= 500) return rpm >= 330 ? 2 : 4;
    if (rate >= 300 && last > 41 && !disk->wide_tracks) return 2;
    if (disk->wide_tracks || last <= 41) return 1;
    return 3;
}

}  // namespace pc
