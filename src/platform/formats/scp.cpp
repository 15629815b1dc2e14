// The SCP format object and what SCP cannot hold; the file's reading and writing are in
// scp_read.cpp and scp_write.cpp (see scp.h).
#include "platform/formats/scp.h"

#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/cells.h"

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
        // What the writer cannot write; the pitch and what the data separator reads back of
        // a track written at its nominal timing are not judged.
        .track_faults = each_track<scp_track_fault>,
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
