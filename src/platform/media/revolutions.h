// A source of successive revolutions behind a disk's tracks. A track read several times over
// (a flux capture, a live reader) shows one of its revolutions on each turn of the disk, so
// that what differs between them (a weak area) differs between reads. The controller asks it,
// turn by turn, to put the revolution passing the head into the disk's track, and knows
// nothing of what a revolution is made of; reports ask it for each revolution as the
// controller would see it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pc {

struct Disk;
struct Track;

class RevolutionSource {
public:
    virtual ~RevolutionSource() = default;
    // Makes `disk`'s track (cylinder, head) hold the revolution that passes the head on the
    // `turn`-th turn since the disk came up to speed. True when the track's bytes changed
    // (what was found on it before must be looked for again).
    virtual bool present(Disk& disk, int cylinder, int head, long long turn) = 0;
    // Revolutions of (cylinder, head); 0 when the source has none of it.
    virtual int revolution_count(int cylinder, int head) const = 0;
    // The revolution the disk's track holds now (0 before the drive turned it).
    virtual int presented(int cylinder, int head) const = 0;
    // Revolution `rev` of (cylinder, head) as the controller sees it, with what was written
    // into it so far; an empty track when there is no such revolution.
    virtual const Track& revolution(const Disk& disk, int cylinder, int head, int rev) const = 0;
    // Its time from index to index in microseconds; 0 when the source does not tell.
    virtual double revolution_us(int cylinder, int head, int rev) const = 0;
};

// A source fed by a device while the session runs (a disk in a live flux reader) rather than
// by a file: its medium may go away (the drive is then empty), what was written goes to the
// device, and the revolutions read make a capture of the session to be saved.
class LiveSource : public RevolutionSource {
public:
    // True once the medium went away (no index pulse, the device gone).
    virtual bool medium_gone() const = 0;
    // Sends what was written and not yet sent; `disk` is null once the medium went away.
    virtual void flush(Disk* disk) = 0;
    // Every revolution read so far, as a disk of its own (null: nothing read).
    virtual std::unique_ptr<Disk> archive() const = 0;
    // Lines for the start and the end of the run.
    virtual std::vector<std::string> start_lines() const = 0;
    virtual std::vector<std::string> exit_lines(bool saved) const = 0;
};

}  // namespace pc
