// KryoFlux stream reading, and the KryoFlux format object; see kryoflux.h.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/formats/kryoflux.h"
#include "platform/formats/registry.h"
#include "platform/media/kept_buffer.h"

namespace pc {

namespace {

enum : std::uint8_t { NOP1 = 0x08, NOP2 = 0x09, NOP3 = 0x0A, OVL16 = 0x0B, FLUX3 = 0x0C, OOB = 0x0D };
enum : std::uint8_t { OOB_INFO = 0x01, OOB_INDEX = 0x02, OOB_END = 0x03, OOB_KFINFO = 0x04, OOB_EOF = 0x0D };
// The sample clock of the hardware when the stream does not state it: 18.432 MHz x 73 / 14 / 4.
constexpr double DEFAULT_SCK = 18432000.0 * 73 / 14 / 4;
constexpr std::size_t MAX_STREAM_FILE = 64u << 20;

std::uint32_t le32(const std::string& s, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[off + static_cast<std::size_t>(i)]);
    return v;
}

double clock_in(const std::string& info, const char* key, double fallback) {
    const std::size_t at = info.find(key);
    if (at == std::string::npos) return fallback;
    const char* p = info.c_str() + at + std::strlen(key);
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    return end != p && v > 1e5 && v < 1e9 ? v : fallback;
}

bool read_file(const std::string& path, std::string* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > MAX_STREAM_FILE) {
        ::close(fd);
        return false;
    }
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, static_cast<std::size_t>(n));
        if (out->size() > MAX_STREAM_FILE) break;
    }
    ::close(fd);
    return true;
}

// "prefixNN.S.raw": the prefix, position and side; false for other names.
bool stream_name(const std::string& name, std::string* prefix, int* pos, int* side) {
    const std::size_t n = name.size();
    if (n < 8) return false;
    std::string tail = name.substr(n - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail != ".raw" || name[n - 6] != '.' || (name[n - 5] != '0' && name[n - 5] != '1')) return false;
    if (name[n - 8] < '0' || name[n - 8] > '9' || name[n - 7] < '0' || name[n - 7] > '9') return false;
    *prefix = name.substr(0, n - 8);
    *pos = (name[n - 8] - '0') * 10 + (name[n - 7] - '0');
    *side = name[n - 5] - '0';
    return true;
}

std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

namespace {

// Where the reading of a stream's in-band bytes stands.
struct InBand {
    std::uint64_t stream = 0;             // position: in-band bytes so far
    std::uint64_t carry = 0, carry_pos = 0;  // overflow cells waiting for their interval
    bool carrying = false;
    std::size_t count = 0;                // intervals so far
};

// The in-band cells from s[i] up to the next out-of-band block (or the end of the file):
// intervals to `flux`, the stream position of each one's first byte to `pos`. Where the
// next byte is. `cut` when a cell runs past the end of the file.
std::size_t read_in_band(const unsigned char* s, std::size_t n, std::size_t i, InBand* st,
                         std::uint64_t* flux, std::uint64_t* pos, bool* cut) {
    std::uint64_t stream = st->stream, carry = st->carry, carry_pos = st->carry_pos;
    bool carrying = st->carrying;
    std::size_t k = st->count;
    while (i < n) {
        const std::uint8_t op = s[i];
        if (op == OOB) break;
        std::uint64_t v;  // an interval of `len` bytes (no lambda: it would be called out of line)
        std::size_t len;
        if (op <= 0x07) {
            if (i + 2 > n) {
                *cut = true;
                break;
            }
            v = static_cast<std::uint64_t>(op) << 8 | s[i + 1];
            len = 2;
        } else if (op == NOP1 || op == NOP2 || op == NOP3) {
            const std::size_t skip = op - NOP1 + 1u;
            stream += skip;
            i += skip;
            continue;
        } else if (op == OVL16) {
            if (!carrying) carry_pos = stream;
            carrying = true;
            carry += 0x10000;
            stream += 1;
            i += 1;
            continue;
        } else if (op == FLUX3) {
            if (i + 3 > n) {
                *cut = true;
                break;
            }
            v = static_cast<std::uint64_t>(s[i + 1]) << 8 | s[i + 2];
            len = 3;
        } else {
            v = op;
            len = 1;
        }
        flux[k] = carry + v;
        pos[k] = carrying ? carry_pos : stream;
        ++k;
        carry = 0;
        carrying = false;
        stream += len;
        i += len;
    }
    st->stream = stream;
    st->carry = carry;
    st->carry_pos = carry_pos;
    st->carrying = carrying;
    st->count = k;
    return i;
}

// start[k]: sample clocks from the start of the stream to interval k.
void interval_starts(const std::uint64_t* flux, std::size_t n, std::uint64_t* start) {
    start[0] = 0;
    for (std::size_t k = 0; k < n; ++k) start[k + 1] = start[k] + flux[k];
}

// The cells of the intervals ending in (from, to], from `k` on, as the flux model keeps them
// (an entry of 0 for every 65536 clocks beyond 16 bits); `out` may be null to count them.
// Where the next interval is; the count goes to `cells`.
std::size_t revolution_cells(const std::uint64_t* start, std::size_t n, std::size_t k, std::uint64_t from,
                             std::uint64_t to, std::uint16_t* out, std::size_t* cells) {
    std::size_t m = 0;
    std::uint64_t prev = from;
    for (; k < n && start[k + 1] <= to; ++k) {
        std::uint64_t v = start[k + 1] - prev;
        prev = start[k + 1];
        while (v > 0xFFFF) {
            if (out) out[m] = 0;
            ++m;
            v -= 0x10000;
        }
        if (out) out[m] = static_cast<std::uint16_t>(v ? v : 1);
        ++m;
    }
    *cells = m;
    return k;
}

}  // namespace

bool kryoflux_parse(const std::string& s, FluxTrack* track, double* sample_hz, double* index_hz,
                    std::string* notes, std::string* error) {
    auto bad = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    double sck = DEFAULT_SCK, ick = DEFAULT_SCK / 8;
    // Every interval takes a byte of the file at least. For a stream of a usual size the
    // buffers are the thread's own, kept from one stream to the next (kept_buffer.h); a
    // larger one gets its own for as long as it is read. Only the entries written are read.
    constexpr std::size_t KEPT_STREAM = 1 << 18;  // file bytes
    thread_local KeptBuffer<std::uint64_t> kept[3];
    std::unique_ptr<std::uint64_t[]> own[3];
    std::uint64_t* buf[3];
    for (int b = 0; b < 3; ++b) {
        const std::size_t n = s.size() + (b == 2 ? 1 : 0);
        if (s.size() <= KEPT_STREAM) {
            buf[b] = kept[b].get(n);
        } else {
            own[b] = std::make_unique_for_overwrite<std::uint64_t[]>(n);
            buf[b] = own[b].get();
        }
    }
    std::uint64_t* const flux = buf[0];      // intervals
    std::uint64_t* const flux_pos = buf[1];  // stream position of each interval's first byte
    std::uint64_t* const start = buf[2];     // sample clocks to the start of each interval, and to the end
    struct Index { std::uint64_t pos, counter; };
    std::vector<Index> index;
    InBand band;
    bool ended = false;
    std::size_t i = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size() && !ended) {
        bool cut = false;
        i = read_in_band(bytes, s.size(), i, &band, flux, flux_pos, &cut);
        if (cut || i >= s.size()) break;
        // An out-of-band block.
        if (i + 4 > s.size()) return bad("an out-of-band block is cut short");
        const std::uint8_t type = static_cast<std::uint8_t>(s[i + 1]);
        const std::size_t size = static_cast<std::uint8_t>(s[i + 2]) | static_cast<std::uint8_t>(s[i + 3]) << 8;
        if (type == OOB_EOF) break;
        if (i + 4 + size > s.size()) return bad("an out-of-band block runs past the end of the file");
        const std::size_t p = i + 4;
        if (type == OOB_INDEX && size >= 12) {
            index.push_back({le32(s, p), le32(s, p + 4)});
        } else if (type == OOB_END && size >= 8) {
            const std::uint32_t result = le32(s, p + 4);
            if (result != 0 && notes)
                *notes += result == 1 ? "the capture hardware ran out of buffer; "
                          : result == 2 ? "the capture found no index signal; "
                                        : "the stream ended with error " + std::to_string(result) + "; ";
            ended = true;
        } else if (type == OOB_KFINFO) {
            const std::string info = s.substr(p, size);
            sck = clock_in(info, "sck=", sck);
            ick = clock_in(info, "ick=", ick);
        }
        i = p + size;
    }
    const std::size_t intervals = band.count;
    if (index.size() < 2) return bad("fewer than two index pulses: no whole revolution");
    // Time of each index: the start of the cell during which it came, plus the sample clocks.
    interval_starts(flux, intervals, start);
    std::vector<std::uint64_t> at;
    for (const Index& x : index) {
        const std::size_t k = static_cast<std::size_t>(std::lower_bound(flux_pos, flux_pos + intervals, x.pos) - flux_pos);
        if (k >= intervals) break;  // an index past the last flux
        at.push_back(start[k] + std::min<std::uint64_t>(x.counter, flux[k]));
    }
    FluxTrack t;
    std::size_t k = 0;
    for (std::size_t r = 0; r + 1 < at.size(); ++r) {
        if (at[r + 1] <= at[r]) continue;
        FluxRevolution rev;
        rev.index_ticks = at[r + 1] - at[r];
        while (k < intervals && start[k + 1] <= at[r]) ++k;
        std::size_t cells = 0;
        (void)revolution_cells(start, intervals, k, at[r], at[r + 1], nullptr, &cells);
        rev.cells.resize(cells);
        k = revolution_cells(start, intervals, k, at[r], at[r + 1], rev.cells.data(), &cells);
        t.revs.push_back(std::move(rev));
    }
    if (t.revs.empty()) return bad("no whole revolution between the index pulses");
    *track = std::move(t);
    if (sample_hz) *sample_hz = sck;
    if (index_hz) *index_hz = ick;
    return true;
}

namespace {

// From `i` to the next out-of-band block (or past the end): the flux codes between, skipped
// by their lengths.
std::size_t skip_flux_codes(const std::uint8_t* p, std::size_t n, std::size_t i) {
    while (i < n && p[i] != OOB) {
        const std::uint8_t op = p[i];
        i += op <= 0x07 || op == NOP2 ? 2 : op == NOP3 || op == FLUX3 ? 3 : 1;
    }
    return i;
}

}  // namespace

bool kryoflux_identify(const std::string& s) {
    if (s.size() < 8 || static_cast<std::uint8_t>(s[0]) != OOB) return false;
    const std::uint8_t type = static_cast<std::uint8_t>(s[1]);
    if (type != OOB_INFO && type != OOB_INDEX && type != OOB_KFINFO) return false;
    // Every out-of-band block must lie inside the file, up to the end block.
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t op = static_cast<std::uint8_t>(s[i]);
        if (op == OOB) {
            if (i + 4 > s.size()) return false;
            const std::uint8_t t = static_cast<std::uint8_t>(s[i + 1]);
            if (t == OOB_EOF) return true;
            if (t < OOB_INFO || t > OOB_KFINFO) return false;
            i += 4 + (static_cast<std::uint8_t>(s[i + 2]) | static_cast<std::uint8_t>(s[i + 3]) << 8);
        } else {
            i = skip_flux_codes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), i);
        }
    }
    return i == s.size();
}

std::string kryoflux_set_stem(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p == "." || p == "/" ? p + "/flux" : p;
    const std::size_t slash = p.find_last_of('/');
    std::string prefix;
    int pos = 0, side = 0;
    if (stream_name(slash == std::string::npos ? p : p.substr(slash + 1), &prefix, &pos, &side))
        return (slash == std::string::npos ? "" : p.substr(0, slash + 1)) + (prefix.empty() ? "flux" : prefix);
    return p;
}

bool is_kryoflux_folder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::string prefix;
    int pos = 0, side = 0;
    for (const std::string& n : folder_names(path))
        if (stream_name(n, &prefix, &pos, &side)) return true;
    return false;
}

bool is_kryoflux_stream_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string prefix;
    int pos = 0, side = 0;
    return stream_name(slash == std::string::npos ? path : path.substr(slash + 1), &prefix, &pos, &side);
}

std::unique_ptr<Disk> kryoflux_load_set(const std::string& path, std::string* error) {
    std::string dir, prefix;
    int pos = 0, side = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        dir = path;
        // The prefix most files share ("track" as a rule).
        std::map<std::string, int> count;
        for (const std::string& n : folder_names(dir))
            if (stream_name(n, &prefix, &pos, &side)) ++count[prefix];
        if (count.empty()) {
            if (error) *error = "no KryoFlux stream files (NAMEnn.s.raw) in the folder";
            return nullptr;
        }
        prefix = std::max_element(count.begin(), count.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    } else {
        const std::size_t slash = path.find_last_of('/');
        dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!stream_name(base, &prefix, &pos, &side)) {
            // A lone stream file under another name is one track: cylinder 0, head 0.
            std::string content, why, notes;
            auto flux = std::make_shared<FluxDisk>();
            flux->source = FluxSource::KRYOFLUX;
            if (!read_file(path, &content) ||
                !kryoflux_parse(content, &flux->tracks[0], &flux->sample_hz, nullptr, &notes, &why)) {
                if (error) *error = "not a usable KryoFlux stream: " + why;
                return nullptr;
            }
            flux->notes = notes;
            auto disk = std::make_unique<Disk>();
            flux_attach(disk.get(), flux);
            return disk;
        }
    }
    auto flux = std::make_shared<FluxDisk>();
    flux->source = FluxSource::KRYOFLUX;
    flux->tpi96 = true;  // the hardware steps a 96 tpi drive unless told otherwise
    bool any = false, have_clock = false;
    const std::string sep = dir == "/" ? "" : "/";
    bool found[84][2] = {};
    for (int p = 0; p < 84; ++p)
        for (int h = 0; h < 2; ++h) {
            char name[16];
            std::snprintf(name, sizeof name, "%02d.%d.raw", p, h);
            std::string content;
            if (!read_file(dir + sep + prefix + name, &content)) continue;
            found[p][h] = true;
            FluxTrack t;
            double sck = 0;
            std::string why, notes;
            if (!kryoflux_parse(content, &t, &sck, nullptr, &notes, &why)) {
                flux->notes += prefix + name + ": " + why + "; ";
                continue;
            }
            if (!notes.empty()) flux->notes += prefix + name + ": " + notes;
            if (have_clock && std::fabs(sck - flux->sample_hz) > 1) {
                flux->notes += prefix + name + ": another sample clock, left out; ";
                continue;
            }
            flux->sample_hz = sck;
            have_clock = true;
            flux->tracks[static_cast<std::size_t>(p * 2 + h)] = std::move(t);
            any = true;
        }
    // A file missing between the first position and the last, on a side the set has, is a
    // track not captured (every other position when the set has none at odd ones: a 48 tpi
    // disk stepped over).
    int last = -1;
    bool side_used[2] = {false, false}, odd = false;
    for (int p = 0; p < 84; ++p)
        for (int h = 0; h < 2; ++h)
            if (found[p][h]) {
                last = p;
                side_used[h] = true;
                odd |= p & 1;
            }
    std::string missing;
    int missing_count = 0;
    for (int p = 0; p <= last; p += odd ? 1 : 2)
        for (int h = 0; h < 2; ++h)
            if (side_used[h] && !found[p][h]) {
                char name[24];
                std::snprintf(name, sizeof name, "%02d.%d.raw", p, h);
                if (++missing_count <= 8) missing += std::string(missing.empty() ? "" : ", ") + prefix + name;
            }
    if (missing_count > 8) missing += " and " + std::to_string(missing_count - 8) + " more";
    if (missing_count) flux->notes += "missing stream file" + std::string(missing_count > 1 ? "s " : " ") + missing + "; ";
    if (!any) {
        if (error) *error = "no usable KryoFlux stream file in the set " + dir + sep + prefix + "NN.S.raw" +
                            (flux->notes.empty() ? "" : " (" + flux->notes.substr(0, flux->notes.size() - 2) + ")");
        return nullptr;
    }
    auto disk = std::make_unique<Disk>();
    flux_attach(disk.get(), flux);
    return disk;
}

const Format KRYOFLUX_FORMAT = {
    .id = ImageFormat::KRYOFLUX,
    .name = "KryoFlux stream",
    .kind = "KryoFlux stream",
    .recovery_extension = ".scp",  // a stream set is never written: its disk goes to SCP
    .identify_by = IdentifyBy::SIGNATURE,
    .identify = kryoflux_identify,
    .identify_path = is_kryoflux_folder,
    .identify_name = is_kryoflux_stream_name,
    .size_cap = MAX_STREAM_FILE,  // one track's stream, several revolutions
    .load_set = kryoflux_load_set,
    .capacity = {},  // holds nothing: a set is never written
};

}  // namespace pc
