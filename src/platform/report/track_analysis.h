// What is on a track, field by field, and what is unusual about it: the one analysis the text
// report, the JSON report, the disk map and the surveys all read.
//
// A track is seen through one or more revolutions (one for sector and track images, several
// for flux captures); the first revolution is the one the fields are listed from, the others
// are compared with it to find weak areas. Positions are bytes from the index and
// microseconds as the track was written (one byte is 8 bit cells at the data rate in MFM, 16
// in FM).
#pragma once

#include <string>
#include <vector>

#include "platform/media/disk.h"

namespace pc {

enum class DataMark { NONE, DATA, DELETED };

// A sector's read on one revolution: its data with a good CRC, with a bad one, an ID with
// no data field, or no such ID on that revolution.
enum class SectorResult { GOOD, BAD_DATA, NO_DATA, MISSING };
const char* sector_result_name(SectorResult r);  // "good", "bad_data", "no_data", "missing"

struct FieldInfo {
    int c = 0, h = 0, r = 0, n = 0;
    int id_pos = 0;           // first byte of the ID's address mark
    double id_us = 0;
    bool id_crc_ok = false;
    DataMark mark = DataMark::NONE;
    int data_pos = -1;        // first data byte, -1 without a data field
    double data_us = -1;
    bool data_crc_ok = false;
    int data_length = 0;      // bytes of the field on the track before the next ID (at most 128 << n)
    std::string data_sha256;  // of the 128 << n bytes a controller reads, when asked for (AnalysisOptions)
    // What the same ID gives on each revolution of a capture (the first being this one);
    // empty for a track of one revolution.
    std::vector<SectorResult> by_revolution;
};

struct RevolutionInfo {
    int number = 0;  // its place in the capture, from 0 (0 for images of one revolution)
    bool formatted = false;  // the separator found bytes in it
    int rate_kbps = 0;
    Encoding encoding = Encoding::MFM;
    int drive_rpm = 0;  // the speed of the drive its bytes were written for
    int length_bytes = 0;
    double length_us = 0;
    double rpm = 0;      // as measured; the drive's speed for images that do not record it
    bool timed = false;  // length_us and rpm measured from index to index
    long flux_transitions = -1;  // flux captures only
    std::vector<FieldInfo> fields;
};

enum class AnomalyKind {
    DUPLICATE_ID,      // the same C H R N twice on the track
    OTHER_CYLINDER,    // ID naming another cylinder
    OTHER_HEAD,        // ID naming another head
    ODD_SIZE,          // size code unlike the track's others
    SECTOR_TOO_LONG,   // cannot fit in one revolution at the track's rate
    BAD_ID_CRC,
    BAD_DATA_CRC,
    DELETED_DATA,
    ID_WITHOUT_DATA,
    DATA_OVERLAPS_ID,  // the data field runs into the next ID
    LONG_TRACK,        // more bytes than one revolution holds, by over 1%
    UNFORMATTED,       // no bytes, no address marks, or marks but no sector ID
    WEAK_AREA,         // bytes that differ between revolutions
    NOT_CAPTURED,      // a flux capture that holds no flux of the track
};
constexpr int ANOMALY_KINDS = static_cast<int>(AnomalyKind::NOT_CAPTURED) + 1;

// The name used in JSON ("duplicate_id") and the English sentence of the text report.
const char* anomaly_name(AnomalyKind k);
const char* anomaly_text(AnomalyKind k);

struct Anomaly {
    AnomalyKind kind;
    std::vector<int> fields;     // indexes into the first revolution's fields
    int from = -1, to = -1;      // byte range of a weak area, or of a long track's excess
    std::string detail;          // e.g. "names cylinder 5"
};

struct TrackAnalysis {
    int cylinder = 0, head = 0;
    bool formatted = false;  // holds bytes (they may still carry no mark)
    bool has_marks = false;  // holds address marks (they may still carry no sector ID)
    bool not_captured = false;  // a flux capture that holds no flux of this track
    int rate_kbps = 0;
    Encoding encoding = Encoding::MFM;
    int rpm = 0;
    int length_bytes = 0;
    double length_us = 0;
    int revolution_bytes = 0;  // what one revolution holds at the rate and rpm
    int index_pos = -1;        // the index address mark, -1 without one
    std::vector<RevolutionInfo> revolutions;
    std::vector<Anomaly> anomalies;

    bool has(AnomalyKind k) const;
};

// One microsecond figure per byte of a track written at `rate_kbps` in `enc`.
double byte_us(int rate_kbps, Encoding enc);

struct AnalysisOptions {
    bool sector_sha256 = false;  // FieldInfo::data_sha256 of every field with data
};

// The analysis of a track read as `revolutions` (at least one; all of the same cylinder and
// head, the first being the one listed).
TrackAnalysis analyse_track(const std::vector<const Track*>& revolutions, int cylinder, int head,
                            const AnalysisOptions& options = {});
inline TrackAnalysis analyse_track(const Track& t, int cylinder, int head) {
    return analyse_track(std::vector<const Track*>{&t}, cylinder, head);
}

struct DiskAnalysis {
    int cylinders = 0;  // cylinders listed: the image's, or more when tracks lie beyond
    int heads = 0;
    std::vector<TrackAnalysis> tracks;  // cylinder by cylinder, head 0 then head 1
    int tracks_with_anomalies() const;
};

// The revolutions of a track the disk holds: the presented one first, then the others in
// the order the drive meets them, each with its time from index to index where the medium
// measured it (flux captures). Bytes a session wrote into the presented revolution reach
// the others once they become edits (flux_collect_edits, as before a save).
struct TrackRevolutions {
    std::vector<const Track*> tracks;
    std::vector<double> measured_us;      // one per track, 0 where not measured
    std::vector<int> numbers;             // each one's place in the capture
    std::vector<long> flux_transitions;   // flux captures only (else empty)
    bool not_captured = false;            // a flux disk without this track
};
TrackRevolutions revolutions_of(const Disk& d, int cylinder, int head);

// The analysis of those revolutions, each listed with its measured length and rpm.
TrackAnalysis analyse_track(const TrackRevolutions& revolutions, int cylinder, int head,
                            const AnalysisOptions& options = {});

// Every track the disk describes, as the text report lists them.
DiskAnalysis analyse_disk(const Disk& d, const AnalysisOptions& options = {});

// The lines that close a track in the text report: "    ! ..." one per anomaly, or nothing
// for a track with none.
std::string anomaly_lines(const TrackAnalysis& t);

// The anomaly kinds each field of the first revolution belongs to, one bit per kind
// (1 << kind), by field index.
std::vector<unsigned> field_anomalies(const TrackAnalysis& t);

// The notes the text report gives field `i` of the first revolution, from its anomalies
// and its bytes, in a fixed order ("ID damaged: a controller skips it", ...).
std::vector<std::string> field_notes(const TrackAnalysis& t, int i);

}  // namespace pc
