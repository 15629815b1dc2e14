// The JSON reports; see report_json.h and docs/image-info.schema.json.
#include "platform/report/report_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/report/image_verdict.h"

namespace pc {

namespace {

using json = nlohmann::ordered_json;

// Microseconds to a tenth: enough for a bit cell at 1 Mbit/s, short in the text.
double tenth(double us) { return std::round(us * 10) / 10; }

const char* mark_name(DataMark m) { return m == DataMark::DATA ? "data" : m == DataMark::DELETED ? "deleted" : "none"; }

// The data keys are present in each field, null when no data mark was found, while "data_sha256"
// and "by_revolution" are left out when there is nothing to put in them. A consumer has to allow
// for both forms.
json field_json(const FieldInfo& f) {
    json j = {{"c", f.c}, {"h", f.h}, {"r", f.r}, {"n", f.n},
              {"id_pos", f.id_pos}, {"id_us", tenth(f.id_us)}, {"id_crc", f.id_crc_ok ? "good" : "bad"},
              {"mark", mark_name(f.mark)}};
    if (f.mark != DataMark::NONE) {
        j["data_pos"] = f.data_pos;
        j["data_us"] = tenth(f.data_us);
        j["data_crc"] = f.data_crc_ok ? "good" : "bad";
    } else {
        j["data_pos"] = nullptr;
        j["data_us"] = nullptr;
        j["data_crc"] = nullptr;
    }
    j["data_length"] = f.data_length;
    if (!f.data_sha256.empty()) j["data_sha256"] = f.data_sha256;
    if (!f.by_revolution.empty()) {
        json by = json::array();
        for (SectorResult r : f.by_revolution) by.push_back(sector_result_name(r));
        j["by_revolution"] = std::move(by);
    }
    return j;
}

// A count of -1 stands for no geometry and becomes null; 0 stays a number, so "none expected" and
// "not known" remain distinct.
json count_or_null(int n) { return n >= 0 ? json(n) : json(nullptr); }

json files_json(const ImageFacts& facts) {
    json files = json::array();
    for (const FileFixity& f : facts.files) files.push_back({{"path", f.path}, {"bytes", f.bytes}, {"sha256", f.sha256}});
    return files;
}

}  // namespace

std::string format_key(ImageFormat f) {
    if (f == ImageFormat::UNKNOWN) return "unknown";
    // The first word of the format's name: "raw", "hfe", "mfi", "imd", "dmk", "scp"...
    std::string key = image_format_name(f);
    // A name without a space is kept whole, since `find` then returns npos and `substr` takes
    // everything.
    key = key.substr(0, key.find(' '));
    // The cast to unsigned char is needed because `tolower` is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return key;
}

json track_json(const TrackAnalysis& t, const StandardGeometry* g) {
    json j = {{"cylinder", t.cylinder}, {"head", t.head}, {"formatted", t.formatted}, {"captured", !t.not_captured}};
    // An unformatted track keeps these keys with null values, so that rate, encoding and rpm are
    // not mistaken for measured ones.
    if (t.formatted) {
        j["data_rate_kbps"] = t.rate_kbps;
        j["encoding"] = t.encoding == Encoding::MFM ? "MFM" : "FM";
        j["rpm"] = t.rpm;
    } else {
        j["data_rate_kbps"] = nullptr;
        j["encoding"] = nullptr;
        j["rpm"] = nullptr;
    }
    j["length_bytes"] = t.length_bytes;
    j["length_us"] = tenth(t.length_us);
    j["revolution_bytes"] = t.revolution_bytes;
    j["index_pos"] = t.index_pos >= 0 ? json(t.index_pos) : json(nullptr);
    // Measured against the geometry even for a track past its last cylinder, which judge_disk
    // leaves out of the disk's totals. On a disk with spare cylinders the tracks' expected counts
    // therefore add up to more than the disk's.
    const SectorCount n = track_sectors(t, g);
    j["good_sectors"] = n.good;
    j["expected_sectors"] = count_or_null(n.expected);
    json revs = json::array();
    // A capture lists every revolution, also when the one presented holds nothing.
    const bool any = std::any_of(t.revolutions.begin(), t.revolutions.end(), [](const RevolutionInfo& r) { return r.formatted; });
    for (const RevolutionInfo& r : t.revolutions) {
        if (!any) break;  // an unformatted track lists none
        json fields = json::array();
        for (const FieldInfo& f : r.fields) fields.push_back(field_json(f));
        // The rpm is rounded to two decimals: 299.987 becomes 29998.7, then 29999, and is written
        // as 299.99.
        revs.push_back({{"length_bytes", r.length_bytes}, {"length_us", tenth(r.length_us)},
                        {"rpm", std::round(r.rpm * 100) / 100}, {"fields", std::move(fields)}});
    }
    j["revolutions"] = std::move(revs);
    json anomalies = json::array();
    for (const Anomaly& a : t.anomalies) {
        json sectors = json::array();
        // An anomaly's field numbers index the first revolution's fields and are not checked here,
        // so whoever fills them must keep them in range. The IDs are written beside the numbers to
        // spare a reader the lookup.
        for (int i : a.fields) {
            const FieldInfo& f = t.revolutions[0].fields[static_cast<std::size_t>(i)];
            // Four numbers in braces make an array, [c, h, r, n]; only pairs that start with a
            // string would make an object.
            sectors.push_back({f.c, f.h, f.r, f.n});
        }
        json one = {{"kind", anomaly_name(a.kind)}, {"fields", a.fields}, {"sectors", std::move(sectors)}};
        // A negative start means that the anomaly has no byte range, and the key is then left out
        // rather than set to null.
        if (a.from >= 0) one["bytes"] = {a.from, a.to};
        if (!a.detail.empty()) one["detail"] = a.detail;
        anomalies.push_back(std::move(one));
    }
    j["anomalies"] = std::move(anomalies);
    return j;
}

// The disk is judged once, and the geometry it looks like is handed to each track, so track and
// disk counts rest on the same one. The keys come out in the order written here because the JSON
// type is the ordered one.
json image_json(const std::string& path, ImageFormat f, const Disk& d, const DiskAnalysis& a, const ImageFacts& facts) {
    const Judgement jd = judge_disk(d, a, facts.reader_notes);
    json tracks = json::array();
    for (const TrackAnalysis& t : a.tracks) tracks.push_back(track_json(t, jd.looks_like));
    return {{"disklens_image_info", IMAGE_INFO_VERSION},
            {"file", path},
            {"format", format_key(f)},
            {"cylinders", d.cylinders},
            {"heads", d.heads},
            {"write_protected", d.write_protected},
            {"standard_geometry", jd.standard ? json(jd.standard->name) : json(nullptr)},
            {"geometry", jd.looks_like ? json(jd.looks_like->name) : json(nullptr)},
            {"verdict", verdict_name(jd.verdict)},
            {"reasons", jd.reasons},
            {"reader_notes", facts.reader_notes},
            {"files", files_json(facts)},
            {"good_sectors", jd.sectors.good},
            {"expected_sectors", count_or_null(jd.sectors.expected)},
            {"tracks_with_anomalies", a.tracks_with_anomalies()},
            {"tracks", std::move(tracks)}};
}

// The judgement is made as for the full report, so the two agree on verdict and counts. Left out
// are the tracks, the write protection and "standard_geometry"; the last can be told from
// "geometry" when the verdict is "standard".
json summary_json(const std::string& path, ImageFormat f, const Disk& d, const DiskAnalysis& a, const ImageFacts& facts) {
    const Judgement jd = judge_disk(d, a, facts.reader_notes);
    return {{"disklens_image_info", IMAGE_INFO_VERSION},
            {"file", path},
            {"format", format_key(f)},
            {"cylinders", d.cylinders},
            {"heads", d.heads},
            {"geometry", jd.looks_like ? json(jd.looks_like->name) : json(nullptr)},
            {"tracks_with_anomalies", a.tracks_with_anomalies()},
            {"verdict", verdict_name(jd.verdict)},
            {"reasons", jd.reasons},
            {"reader_notes", facts.reader_notes},
            {"files", files_json(facts)},
            {"good_sectors", jd.sectors.good},
            {"expected_sectors", count_or_null(jd.sectors.expected)}};
}

// Shares the version, "file" and "verdict" keys with the other documents, so a consumer can sort
// all of them by verdict; "error" takes the place of "reasons". The word must match the one
// verdict_name gives.
json unreadable_json(const std::string& path, const std::string& reason) {
    return {{"disklens_image_info", IMAGE_INFO_VERSION}, {"file", path}, {"verdict", "unreadable"}, {"error", reason}};
}

// Without indentation, and with line breaks inside strings escaped, each document takes exactly
// one line. A path need not be valid UTF-8: the replace handler puts U+FFFD for bad bytes, where
// the default handler would throw and lose the report.
std::string json_line(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace pc
