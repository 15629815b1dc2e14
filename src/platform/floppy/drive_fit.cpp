// The drive type fitted for a medium; the table is in drive_fit.h.
#include "platform/floppy/drive_fit.h"

#include "platform/media/disk.h"

#include <algorithm>

namespace pc {
namespace {

// A track a controller can find anything on: it holds at least one address mark.
bool formatted(const Track& t) {
    return !t.empty() && std::find(t.marks.begin(), t.marks.end(), 1) != t.marks.end();
}

}  // namespace

int drive_type_for_disk(const Disk* disk) {
    if (!disk) return 4;
    disk->make_all();  // every track is looked at: make the pending ones several at a time
    int last = -1, rate = 0, rpm = 300;
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c) {
        for (int h = 0; h < 2; ++h) {
            const Track& t = disk->track(c, h);
            if (!formatted(t)) continue;
            last = c;
            if (t.rate_kbps > rate) {
                rate = t.rate_kbps;
                rpm = t.rpm;
            }
        }
    }
    if (last < 0) return 4;
    if (rate >= 1000) return 5;
    if (rate >= 500) return rpm >= 330 ? 2 : 4;
    if (rate >= 300 && last > 41 && !disk->wide_tracks) return 2;
    if (disk->wide_tracks || last <= 41) return 1;
    return 3;
}

}  // namespace pc
