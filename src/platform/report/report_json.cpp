// The JSON reports; see report_json.h and docs/image-info.schema.json.
#include "platform/report/report_json.h"

#include <cctype>
#include <cmath>

#include "platform/report/image_verdict.h"

namespace pc {

namespace {

using json = nlohmann::ordered_json;

// Microseconds to a tenth: enough for a bit cell at 1 Mbit/s, short in the text.
double tenth(double us) { return std::round(us * 10) / 10; }

const char* mark_name(DataMark m) { return m == DataMark::DATA ? "data" : m == DataMark::DELETED ? "deleted" : "none"; }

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
    return j;
}

}  // namespace

std::string format_key(ImageFormat f) {
    if (f == ImageFormat::UNKNOWN) return "unknown";
    // The first word of the format's name: "raw", "hfe", "mfi", "imd", "dmk", "scp"...
    std::string key = image_format_name(f);
    key = key.substr(0, key.find(' '));
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return key;
}

json track_json(const TrackAnalysis& t) {
    json j = {{"cylinder", t.cylinder}, {"head", t.head}, {"formatted", t.formatted}};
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
    json revs = json::array();
    for (const RevolutionInfo& r : t.revolutions) {
        if (!t.formatted) break;  // an unformatted track lists none
        json fields = json::array();
        for (const FieldInfo& f : r.fields) fields.push_back(field_json(f));
        revs.push_back({{"length_bytes", r.length_bytes}, {"length_us", tenth(r.length_us)},
                        {"rpm", std::round(r.rpm * 100) / 100}, {"fields", std::move(fields)}});
    }
    j["revolutions"] = std::move(revs);
    json anomalies = json::array();
    for (const Anomaly& a : t.anomalies) {
        json sectors = json::array();
        for (int i : a.fields) {
            const FieldInfo& f = t.revolutions[0].fields[static_cast<std::size_t>(i)];
            sectors.push_back({f.c, f.h, f.r, f.n});
        }
        json one = {{"kind", anomaly_name(a.kind)}, {"fields", a.fields}, {"sectors", std::move(sectors)}};
        if (a.from >= 0) one["bytes"] = {a.from, a.to};
        if (!a.detail.empty()) one["detail"] = a.detail;
        anomalies.push_back(std::move(one));
    }
    j["anomalies"] = std::move(anomalies);
    return j;
}

json image_json(const std::string& path, ImageFormat f, const Disk& d, const DiskAnalysis& a) {
    const StandardGeometry* g = standard_layout_of(d, a);
    json tracks = json::array();
    for (const TrackAnalysis& t : a.tracks) tracks.push_back(track_json(t));
    return {{"disklens_image_info", IMAGE_INFO_VERSION},
            {"file", path},
            {"format", format_key(f)},
            {"cylinders", d.cylinders},
            {"heads", d.heads},
            {"write_protected", d.write_protected},
            {"standard_geometry", g ? json(g->name) : json(nullptr)},
            {"verdict", verdict_name(verdict_of(d, a))},
            {"tracks_with_anomalies", a.tracks_with_anomalies()},
            {"tracks", std::move(tracks)}};
}

}  // namespace pc
