// The SCP format object and what SCP cannot hold; the file's reading and writing are in
// scp_read.cpp and scp_write.cpp (see scp.h).
#include "platform/formats/scp.h"

#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/cells.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {
constexpr int TABLE_ENTRIES = 168;  // tracks of the file's table: 2 * position + side
}  // namespace

std::string scp_track_fault(const Disk& d, int c, int h) {
    const Track& t = d.track(c, h);
    if (t.empty()) return {};
    if (c * 2 + h >= TABLE_ENTRIES) return "SCP holds no cylinder past 83";
    if (!marks_encodable(t)) return "a mark on this track has no missing-clock form in MFM";
    return {};
}

namespace {

// What the writer cannot write, and then what the file does not give back: a track of other
// media becomes one revolution of flux at its nominal timing, and one that does not read back
// with the same sectors (longer than a revolution) is not held.
std::string capacity_fault(const Disk& d, int c, int h) {
    std::string fault = scp_track_fault(d, c, h);
    if (!fault.empty()) return fault;
    const Track& t = d.track(c, h);
    if (!d.revolutions && !scan_track(t).empty()) {
        Disk one;
        one.heads = 1;
        one.cylinders = 1;
        one.track(0, 0) = t;
        std::string content, error;
        std::unique_ptr<Disk> back = scp_save(one, &content, &error) ? scp_load(content, &error) : nullptr;
        if (!back || !same_sectors(t, back->track(0, 0))) return "not kept as it is (sectors changed)";
    }
    return {};
}

}  // namespace

const Format SCP_FORMAT = {
    .id = ImageFormat::SCP,
    .name = "SCP flux",
    .kind = "SCP flux",
    .extensions = ".scp",
    .recovery_extension = ".scp",
    .identify_by = IdentifyBy::SIGNATURE,
    .identify = scp_identify,
    .size_cap = 512 * MIB,  // 168 tracks of up to about ten revolutions
    .load = scp_load,
    .save = scp_save,
    .capacity = {
        .holder = "SCP",
        .rates = {250, 300, 500, 1000},
        .fm = true,
        .max_size_code = 255,
        .id_crc_errors = true,
        .every_revolution = true,
        // What the writer cannot write, and a track of other media that does not read back
        // from its one revolution of flux with the same sectors; the pitch is not judged.
        .track_faults = each_track<capacity_fault>,
        .table = {
            .rates = "250, 300, 500, 1000 kbit/s; per track",
            .encodings = "FM, MFM (MFM marks A1h/C2h)",
            .rpm = "per track",
            .cells = "flux as captured; other tracks on their rate's grid",
            .gaps = "kept",
            .sizes = "any",
            .ids = "kept",
            .crc = "kept",
            .deleted = "kept",
            .pitch = "read from the tracks (40-42 cylinders: 48 tpi)",
            .revolutions = "every captured one",
        },
    },
    .fallback_rank = 3,
};

}  // namespace pc
