// A disk in a live flux reader; see gw_live.h.
#include "platform/gwlive/gw_live.h"

#include <map>

#include "platform/gwlive/gw_discover.h"
#include "platform/gwlive/gw_track_flux.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// One device per port, shared by the drives on it (units 0 and 1 of one reader).
std::shared_ptr<GwDevice> device_for(const std::string& port, std::string* why) {
    // The weak pointers let the device go with its last drive, and a later open of that port then
    // makes a new one. A device that fails to open is not entered, so the next call tries again.
    static std::map<std::string, std::weak_ptr<GwDevice>> open;
    if (auto d = open[port].lock()) return d;
    auto d = std::make_shared<GwDevice>();
    if (!d->open(port, why)) return nullptr;
    open[port] = d;
    return d;
}

// What is compared after a write: IDs, CRC states and data in track order. Gaps and exact
// positions are left out because they differ between a written track and its reading.
struct Sector {
    int c, h, r, n;
    bool id_ok, data_ok;
    std::vector<std::uint8_t> data;
    bool operator==(const Sector&) const = default;
};
std::vector<Sector> sectors_of(const Track& t) {
    std::vector<Sector> out;
    for (const TrackRecord& r : scan_track(t))
        out.push_back({r.c, r.h, r.r, r.n, r.id_crc_ok, r.has_data && r.data_crc_ok, r.data});
    return out;
}

std::string track_name(int c, int h) { return std::to_string(c) + "." + std::to_string(h); }

}  // namespace

// There are three outcomes: null with `why` when no reader can be used, an object without a disk
// when the reader works but the drive has no medium, and both when a disk was read.
std::shared_ptr<GwLive> GwLive::open(const GwLiveSetup& setup, std::unique_ptr<Disk>* disk, std::string* why) {
    disk->reset();
    std::string port = setup.port;
    if (port.empty()) {
        const std::vector<std::string> found = gw_find_devices(setup.dev_root, setup.sys_root);
        if (found.empty()) {
            *why = "no flux reader found (none under " + setup.dev_root + "/serial/by-id, none among the USB " +
                   "serial ports of " + setup.sys_root + "); plug one in, or give gw:PORT";
            return nullptr;
        }
        if (found.size() > 1) {
            std::string list;
            for (const std::string& f : found) list += (list.empty() ? "" : ", ") + f;
            *why = std::to_string(found.size()) + " flux readers found: " + list + "; give gw:PORT to choose one";
            return nullptr;
        }
        port = found[0];
    }
    auto live = std::shared_ptr<GwLive>(new GwLive);
    live->setup_ = setup;
    live->port_ = port;
    live->dev_ = device_for(port, why);
    if (!live->dev_) return nullptr;
    if (!live->ensure_selected()) {
        *why = port + ": " + live->dev_->last_error();
        return nullptr;
    }
    const double hz = live->dev_->sample_hz();
    // `archive_` gathers the revolutions of every read for saving, while `flux_` holds only the
    // latest pass of each track, which is what the controller is shown.
    live->archive_.sample_hz = hz;
    live->archive_.source = FluxSource::SCP;

    auto d = std::make_unique<Disk>();
    auto f = std::make_shared<FluxDisk>();
    f->sample_hz = hz;
    f->source = FluxSource::SCP;
    f->read_only = !setup.write;
    live->flux_ = f;
    // The disk shares ownership of this object, so the device stays open as long as the disk is in
    // use.
    d->revolutions = live;
    d->cylinders = 80;
    d->heads = 2;
    d->write_protected = !setup.write;
    // The first cylinder's two sides and the last cylinder: enough for the drive type to be
    // fitted from what the disk shows.
    for (auto [c, h] : {std::pair{0, 0}, {0, 1}, {79, 0}}) {
        if (!live->read_track(c, h)) break;
        FluxTrack& ft = f->tracks[f->track_index(c, h)];
        ft.presented = 0;
        d->track(c, h) = flux_revolution(*d, c, h, 0);
    }
    if (live->gone_) {
        if (!live->dev_ || live->dev_->lost()) {
            *why = port + ": " + live->gone_why_;
            return nullptr;
        }
        live->start_.push_back(setup.letter + " " + port + ": " + live->gone_why_ + "; the drive has no medium");
        return live;
    }
    // Both sides of cylinder 0 have just been read, so the first visit there does not read them
    // again.
    live->cylinder_ = 0;
    live->fresh_[0] = live->fresh_[1] = true;
    live->start_.push_back(setup.letter + " the disk in the flux reader at " + port +
                           (setup.write ? " is written to: writes and formats go to the real disk"
                                        : " is write-protected for this session (--gw-write writes to it)"));
    *disk = std::move(d);
    return live;
}

// Only the last drive on a shared reader switches it off. Writes still waiting are not sent here;
// flush() has to come before.
GwLive::~GwLive() {
    if (dev_ && dev_.use_count() == 1) dev_->finish();
}

bool GwLive::ensure_selected() {
    if (!dev_ || dev_->lost()) return false;
    // The drive is chosen anew before each use because the other drive on the same reader may have
    // selected its own unit in between.
    return dev_->select(setup_.shugart ? GwBus::SHUGART : GwBus::IBM_PC, setup_.unit) == GwResult::OK ||
           (lose(dev_->last_error()), false);
}

void GwLive::lose(const std::string& why) {
    gone_ = true;
    // The first reason is kept, as later failures tend to follow from it.
    if (gone_why_.empty()) gone_why_ = why;
}

// Replaces the track's revolutions with a new pass, and drops the edits and decoded forms that
// belonged to the old one. Pending edits must therefore be written first. False means that the
// drive has no usable medium from now on or could not be selected, and the track is left as it
// was.
bool GwLive::read_track(int c, int h) {
    if (gone_) return false;
    if (!ensure_selected()) return false;
    if (dev_->seek(c, h) != GwResult::OK) {
        lose(dev_->last_error());
        return false;
    }
    GwRead rd;
    GwResult r = dev_->read(setup_.revs, &rd);
    if (r == GwResult::OVERFLOW) r = dev_->read(setup_.revs, &rd);  // once more
    FluxTrack& ft = flux_->tracks[flux_->track_index(c, h)];
    switch (r) {
    case GwResult::OK:
        ft.revs = rd.revs;
        // Added to, not replaced: a track read twice with 3 revolutions each has 6 in the archive.
        for (const FluxRevolution& rev : rd.revs) archive_.tracks[archive_.track_index(c, h)].revs.push_back(rev);
        ++reads_;
        last_read_ms_ = rd.ms;
        break;
    case GwResult::OVERFLOW:
        // Unreadable for this pass: a revolution without flux.
        ft.revs.assign(1, FluxRevolution{static_cast<std::uint64_t>(dev_->sample_hz() / 5), {}});
        break;
    case GwResult::NO_INDEX: lose("no index pulse (no disk in the drive, or its door open)"); return false;
    default: lose(dev_->last_error()); return false;
    }
    ft.edits.clear();
    ft.decoded.assign(ft.revs.size(), std::nullopt);
    ft.presented = -1;
    return true;
}

// The visit comes first, since it writes back what is pending and reads the track if needed; only
// then is there current flux to present.
bool GwLive::present(Disk& disk, int c, int h, long long turn) {
    visit(disk, c, h);
    return flux_->present(disk, c, h, turn);
}

// What was written into the presented revolutions becomes edits of the flux model (asked of
// the disk as the flux functions know it).
void GwLive::collect_edits(Disk& disk) {
    // This reference keeps the object alive while the disk points at the plain flux model, and is
    // put back straight after.
    std::shared_ptr<RevolutionSource> self = disk.revolutions;
    disk.revolutions = flux_;
    flux_collect_edits(disk);
    disk.revolutions = std::move(self);
}

void GwLive::visit(Disk& disk, int c, int h) {
    if (gone_) return;
    if (c != cylinder_) {
        // Leaving a cylinder: what was written on it goes to the disk first.
        if (cylinder_ >= 0) {
            collect_edits(disk);
            // Both sides go out before `cylinder_` changes, whichever side is asked for next,
            // because the next visit reads afresh and the edits would be lost.
            for (int k = 0; k < 2; ++k) write_back(disk, cylinder_, k);
        }
        cylinder_ = c;
        // Coming back to a cylinder reads it again, each side on its first use.
        fresh_[0] = fresh_[1] = false;
    } else {
        write_back(disk, c, h);
    }
    if (gone_ || fresh_[h & 1]) return;
    // Set before the read, so a side is read once per stay on the cylinder and not at every turn.
    fresh_[h & 1] = true;
    read_track(c, h);
}

// Sends the whole track, not just the changed sectors, then reads it back. The reading replaces
// the model's flux and clears the edits, so a refused write is reported once, is not sent again,
// and the controller sees what the disk really holds.
void GwLive::write_back(Disk& disk, int c, int h) {
    FluxTrack* ft = flux_->track_of(c, h);
    if (gone_ || !ft || ft->edits.empty()) return;
    // Taken before the track is read again, so that the comparison below is with what was sent.
    const Track written = disk.track(c, h);
    if (!setup_.write) {  // a write-protected drive takes no writes; nothing to send
        ft->edits.clear();
        return;
    }
    if (!ensure_selected()) return;
    if (dev_->seek(c, h) != GwResult::OK) {
        lose(dev_->last_error());
        return;
    }
    const std::vector<std::uint32_t> flux = gw_track_intervals(written, dev_->sample_hz());
    GwResult r = dev_->write(flux);
    if (r == GwResult::OVERFLOW) r = dev_->write(flux);
    ++writes_;
    if (r == GwResult::PROTECTED) {
        mismatches_.push_back(setup_.letter + " track " + track_name(c, h) +
                              " was not written: the disk's write-protect tab is set");
    } else if (r != GwResult::OK) {
        if (r == GwResult::LOST) {
            lose(dev_->last_error());
            return;
        }
        mismatches_.push_back(setup_.letter + " track " + track_name(c, h) + " was not written: " +
                              (r == GwResult::OVERFLOW ? std::string("the reader could not keep up")
                                                       : dev_->last_error()));
    }
    // Read back: what the controller sees from now on, and the check of the write.
    if (!read_track(c, h)) return;
    // A write that failed has been reported above; comparing it would only add a second message.
    if (r != GwResult::OK) return;
    const std::vector<Sector> want = sectors_of(written);
    // Every revolution has to match, since a weak write may read well on one turn and badly on the
    // next. The first that differs is reported, and the others are not looked at.
    for (int k = 0; k < static_cast<int>(ft->revs.size()); ++k) {
        const std::vector<Sector> got = sectors_of(flux_revolution(disk, c, h, k));
        if (got == want) continue;
        std::string where;
        // Names the first written sector that is missing or different: with 9 written and the
        // first 8 read back equal, the ninth. If the reading only has extra sectors, no sector is
        // named.
        for (std::size_t i = 0; i < want.size() && where.empty(); ++i)
            if (i >= got.size() || !(got[i] == want[i])) where = " (sector " + std::to_string(want[i].r) + ")";
        mismatches_.push_back(setup_.letter + " track " + track_name(c, h) +
                              ": read back after writing, it differs from what was written" + where);
        break;
    }
}

void GwLive::flush(Disk* disk) {
    if (!disk || gone_) return;
    collect_edits(*disk);
    // Tracks without edits return at once, so going through them all costs no disk access. If the
    // drive is lost on the way, the remaining ones are skipped.
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) write_back(*disk, c, h);
}

// The archive is copied, so reads made later do not change a disk already handed out. Null means
// that no track was ever read.
std::unique_ptr<Disk> GwLive::archive() const {
    if (reads_ == 0) return nullptr;
    auto d = std::make_unique<Disk>();
    auto f = std::make_shared<FluxDisk>(archive_);
    flux_attach(d.get(), f);
    return d;
}

std::vector<std::string> GwLive::start_lines() const { return start_; }

std::vector<std::string> GwLive::exit_lines(bool saved) const {
    std::vector<std::string> out = mismatches_;
    // Without any read there was no medium from the start, which start_lines() has already told.
    if (gone_ && !gone_why_.empty() && reads_ > 0)
        out.push_back(setup_.letter + " " + port_ + ": " + gone_why_ + "; the drive was left without a medium");
    if (!saved && reads_ > 0)
        out.push_back(setup_.letter + " " + std::to_string(reads_) +
                      " track reads from the flux reader were not kept; --save-" +
                      (setup_.letter == "B:" ? "b" : "a") + " FILE.scp keeps every revolution read");
    return out;
}

}  // namespace pc
