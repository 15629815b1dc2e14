// A disk in a USB flux reader as a drive's medium, live: each track read when the virtual
// drive's head settles on it (again each time the head comes back), its revolutions decoded
// as a capture's are; written tracks sent back as flux from the index, read back and
// compared; every revolution read kept for a capture of the session.
//
// Faults of the reader end in the drive having no medium (no index pulse: no disk or the
// door open; the reader unplugged, or silent or garbled twice running); an overflow reads
// the track once more, then shows it unreadable for that pass.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/flux/flux.h"
#include "platform/gwlive/gw_device.h"
#include "platform/media/revolutions.h"

namespace pc {

struct GwLiveSetup {
    std::string port;        // empty: the one reader found
    bool shugart = false;    // the reader's bus
    int unit = 0;            // the drive on it
    int revs = 3;            // revolutions read per track
    bool write = false;      // writes go to the disk
    std::string letter = "A:";
    // Where readers are looked for (the tests give trees of their own).
    std::string dev_root = "/dev", sys_root = "/sys";
};

// The disk's source of revolutions: the captured revolutions of each track (a flux model,
// decoded as a capture's are) refreshed from the reader as the head gets to the track.
class GwLive final : public LiveSource {
public:
    // Opens the reader and reads the first tracks, for the disk the drive gets (null when
    // there is no disk in it: no index pulse). False with one line in `why` when the reader
    // cannot be used.
    static std::shared_ptr<GwLive> open(const GwLiveSetup& setup, std::unique_ptr<Disk>* disk, std::string* why);
    // The last drive of a reader to go turns its motor off and deselects it.
    ~GwLive() override;

    bool present(Disk& disk, int cylinder, int head, long long turn) override;
    int revolution_count(int cylinder, int head) const override { return flux_->revolution_count(cylinder, head); }
    int presented(int cylinder, int head) const override { return flux_->presented(cylinder, head); }
    const Track& revolution(const Disk& disk, int cylinder, int head, int rev) const override {
        return flux_->revolution(disk, cylinder, head, rev);
    }
    double revolution_us(int cylinder, int head, int rev) const override {
        return flux_->revolution_us(cylinder, head, rev);
    }

    bool medium_gone() const override { return gone_; }
    void flush(Disk* disk) override;
    std::unique_ptr<Disk> archive() const override;
    std::vector<std::string> exit_lines(bool saved) const override;
    std::vector<std::string> start_lines() const override;

    // Tracks read so far, and the real time the last read took.
    int tracks_read() const { return reads_; }
    double last_read_ms() const { return last_read_ms_; }
    // Write-backs whose read-back differed from what was written.
    const std::vector<std::string>& mismatches() const { return mismatches_; }
    const std::string& port() const { return port_; }

private:
    // The head has settled on (cylinder, head): the track read if it was not since the head
    // came to the cylinder, what was written on a cylinder left sent first.
    void visit(Disk& disk, int cylinder, int head);
    void collect_edits(Disk& disk);
    bool read_track(int cylinder, int head);
    void write_back(Disk& disk, int cylinder, int head);
    void lose(const std::string& why);
    bool ensure_selected();

    GwLiveSetup setup_;
    std::shared_ptr<GwDevice> dev_;
    std::shared_ptr<FluxDisk> flux_;  // the revolutions of the last read of each track
    std::string port_;
    int cylinder_ = -1;       // where the head is settled
    bool fresh_[2] = {};      // read since the head came to this cylinder
    bool gone_ = false;
    std::string gone_why_;
    FluxDisk archive_;
    int reads_ = 0;
    double last_read_ms_ = 0;
    std::vector<std::string> mismatches_;
    std::vector<std::string> start_;
    int writes_ = 0;
};

}  // namespace pc
