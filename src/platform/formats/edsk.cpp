// Extended DSK and plain DSK reading and writing; see edsk.h.
#include "platform/formats/edsk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/flux/flux.h"
#include "platform/formats/sector_tracks.h"
#include "platform/formats/capacity.h"
#include "platform/formats/registry.h"
#include "platform/media/standard_layouts.h"
#include "platform/media/track_codec.h"

namespace pc {

namespace {

// Turns a disk into a DSK or Extended DSK image and back, one 256-byte-aligned track block at a
// time. On saving, each track's revolutions are reduced to a StoredTrack, checked by track_fault
// against the limits of the chosen kind, and only tracks without a fault are laid out by
// track_block and joined behind the disk header. On loading, one function walks the blocks of
// either kind, turns the status bytes into sector flags, and builds each track from a TrackLayout.
// Saving and loading share one reading of the status bits and of several copies per sector, so a
// change on one side needs its match on the other.
constexpr char EDSK_SIG[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char DSK_SIG[] = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
constexpr char TRACK_SIG[] = "Track-Info\r\n";
constexpr char CREATOR[] = "disklens";
constexpr std::size_t BLOCK = 256;
constexpr std::size_t INFO_AT = 0x18;            // the first sector's 8 bytes in a track header
// The largest value of a one-byte entry counting 256-byte blocks: 0xFF * 256 = 0xFF00.
constexpr std::size_t MAX_TRACK_BLOCK = 0xFF00;  // the size table keeps its high byte
constexpr int MAX_PLAIN_SECTORS = 29;            // what one 256-byte track header lists
constexpr std::uint8_t DEFAULT_FILLER = 0xE5;
// Copies of a weak sector presented in turn; further ones are data past the sector, not kept.
constexpr std::size_t MAX_COPIES = 16;

// The uPD765 status bits a file keeps per sector.
enum : std::uint8_t {
    ST1_MA = 0x01,  // missing address mark
    ST1_DE = 0x20,  // CRC error (in the ID, or with ST2_DD in the data)
    ST2_MD = 0x01,  // missing data address mark
    ST2_DD = 0x20,  // CRC error in the data field
    ST2_CM = 0x40,  // deleted data mark met
};

// The rate byte: 0 unknown, 1 single or double density, 2 high, 3 extended.
int rate_of(std::uint8_t code) { return code == 2 ? 500 : code == 3 ? 1000 : 250; }
// Code 1 serves both 250 and 300, and rate_of turns it into 250, so a 300 kbit/s track comes back
// at 250.
std::uint8_t rate_code(int rate_kbps) {
    return static_cast<std::uint8_t>(rate_kbps >= 1000 ? 3 : rate_kbps >= 500 ? 2 : 1);
}

// A track header lists 8 bytes per sector after 24 of its own; past 29 sectors it takes
// further blocks of 256 bytes before the data.
std::size_t header_bytes(std::size_t sectors) {
    // Rounds up to whole blocks: 29 sectors need 24 + 232 = 256 bytes and take one block, 30 need
    // 264 and take 512. No sectors still gives 256. The loader calls this too, to find where the
    // data starts.
    return std::max(BLOCK, (INFO_AT + 8 * sectors + BLOCK - 1) / BLOCK * BLOCK);
}

// Works as a pair with status2. Error bit 0x20 here with nothing in the second byte means a bad
// ID; with ST2_DD in the second byte it means bad data. The ID test comes first because a bad ID
// must leave the second byte at zero to be told apart.
std::uint8_t status1(const TrackRecord& r) {
    if (!r.id_crc_ok) return ST1_DE;
    if (!r.has_data) return ST1_MA;
    return r.data_crc_ok ? 0 : ST1_DE;
}
std::uint8_t status2(const TrackRecord& r) {
    if (!r.id_crc_ok) return 0;
    if (!r.has_data) return ST2_MD;
    return static_cast<std::uint8_t>((r.data_crc_ok ? 0 : ST2_DD) | (r.deleted ? ST2_CM : 0));
}

// One track as the file stores it: every sector of the first revolution, and how many
// copies of each sector's data differ on the others.
struct StoredTrack {
    // Borrowed from track_revolutions, not owned.
    const Track* first = nullptr;
    // In track order; `copies` runs parallel to it, index for index.
    std::vector<TrackRecord> recs;
    std::vector<std::vector<std::vector<std::uint8_t>>> copies;  // per sector: its copies
    // Only the first fault found is kept. A track with a fault is not written, so its copies may
    // be incomplete.
    std::string fault;  // what the revolutions hold that the file cannot
};

// Scans the first revolution for the sector list, then compares every other one with it. `copies`
// first serves as a detector, holding the first revolution's data plus each version that differs
// from it; sectors found to vary then have their list rebuilt in revolution order.
StoredTrack stored_track(const Disk& d, int c, int h, bool weak_copies) {
    StoredTrack s;
    const std::vector<const Track*> revs = track_revolutions(d, c, h);
    s.first = revs[0];
    s.recs = scan_track(*revs[0]);
    s.copies.resize(s.recs.size());
    for (std::size_t i = 0; i < s.recs.size(); ++i) s.copies[i].push_back(s.recs[i].data);
    for (std::size_t k = 1; k < revs.size(); ++k) {
        const std::vector<TrackRecord> other = scan_track(*revs[k]);
        bool same_ids = other.size() == s.recs.size();
        for (std::size_t i = 0; same_ids && i < other.size(); ++i) {
            const TrackRecord &a = s.recs[i], &b = other[i];
            // Compares the ID and all the flags a status byte can express, but not positions: the
            // file has no place for those, so a shifted sector alone is no fault.
            same_ids = a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n && a.id_crc_ok == b.id_crc_ok &&
                       a.has_data == b.has_data && a.deleted == b.deleted && a.data_crc_ok == b.data_crc_ok;
        }
        if (!same_ids) {
            if (s.fault.empty())
                s.fault = "revolutions 1 and " + std::to_string(k + 1) +
                          " differ in more than the data of a sector (DSK keeps one set of IDs and statuses)";
            // The sectors no longer pair up by index, so their data cannot be compared.
            continue;
        }
        for (std::size_t i = 0; i < other.size(); ++i)
            if (other[i].data != s.recs[i].data) s.copies[i].push_back(other[i].data);
    }
    // A sector that differs anywhere keeps one copy per revolution, in turn.
    for (std::size_t i = 0; i < s.recs.size(); ++i) {
        // One entry means that no compared revolution differed from the first, so a single copy is
        // enough.
        if (s.copies[i].size() <= 1) continue;
        if (!weak_copies) {
            if (s.fault.empty())
                s.fault = "sector " + std::to_string(s.recs[i].r) + " differs between revolutions (a weak sector): " +
                          "plain DSK keeps one copy";
            // With one copy left, data_bytes counts a single sector length, which is what plain
            // DSK stores.
            s.copies[i].resize(1);
            continue;
        }
        // The loader splits an oversized sector into copies only when ST2_DD is set; without that
        // bit it would take the first copy and skip the others as surplus data.
        if (s.recs[i].data_crc_ok && s.fault.empty())
            s.fault = "sector " + std::to_string(s.recs[i].r) +
                      " differs between revolutions without a data CRC error: EDSK keeps several copies only of "
                      "a sector with one";
        if (revs.size() > MAX_COPIES && s.fault.empty())
            s.fault = "sector " + std::to_string(s.recs[i].r) + " differs between " + std::to_string(revs.size()) +
                      " revolutions: EDSK keeps at most " + std::to_string(MAX_COPIES) + " copies";
        // The list so far lacks the revolutions equal to the first. Data A, B, A over three
        // revolutions has given {A, B}; the rebuilt list is {A, B, A}, so that the loaded disk
        // turns in the same order.
        s.copies[i].clear();
        for (const Track* t : revs) {
            for (const TrackRecord& r : scan_track(*t))
                if (r.id_pos == s.recs[i].id_pos || (r.c == s.recs[i].c && r.r == s.recs[i].r && r.n == s.recs[i].n)) {
                    s.copies[i].push_back(r.data);
                    // One copy per revolution, even if a later record matches as well.
                    break;
                }
        }
    }
    return s;
}

// The length a sector takes in the file, and the value of its length field in EDSK. It must agree
// with what track_block appends: for 512-byte sectors with three copies, 1536.
std::size_t data_bytes(const StoredTrack& s, std::size_t i) {
    if (!s.recs[i].has_data) return 0;
    return static_cast<std::size_t>(sector_bytes(s.recs[i].n)) * s.copies[i].size();
}

// Gives the first reason the kind cannot hold the track, or an empty string. write_kind relies on
// these checks: track_block repeats none of them and simply narrows counts and size codes to
// bytes.
std::string track_fault(const Disk& d, int c, int h, bool extended) {
    const char* name = extended ? "EDSK" : "plain DSK";
    const StoredTrack s = stored_track(d, c, h, extended);
    // A track without sectors is stored as unformatted, so no limit applies to it.
    if (s.recs.empty()) return {};
    std::string why = sector_speed_fault(name, *s.first, s.recs);
    if (!why.empty()) return why;
    if (!s.fault.empty()) return s.fault;
    // The sector count is a single byte in the track header.
    if (s.recs.size() > 255) return std::string(name) + " holds at most 255 sectors a track";
    std::size_t bytes = header_bytes(s.recs.size());
    for (std::size_t i = 0; i < s.recs.size(); ++i) {
        if (s.recs[i].n > 8) return std::string(name) + " cannot keep size code " + std::to_string(s.recs[i].n);
        // A plain track header has one size code, and the loader uses it to step from sector to
        // sector.
        if (!extended && s.recs[i].n != s.recs[0].n) return "plain DSK keeps one sector size a track";
        bytes += data_bytes(s, i);
    }
    if (!extended && s.recs.size() > MAX_PLAIN_SECTORS)
        return "plain DSK holds at most " + std::to_string(MAX_PLAIN_SECTORS) + " sectors a track";
    // Copies count towards the limit: a sector of size code 8 has 32768 bytes, so two copies of it
    // make 65536 and already exceed the 65280 of EDSK.
    if (bytes > (extended ? MAX_TRACK_BLOCK : 0xFFFF))
        return std::string(name) + " holds at most " + std::to_string(extended ? MAX_TRACK_BLOCK : 0xFFFF) +
               " bytes a track, this one needs " + std::to_string(bytes);
    return {};
}

// One entry per track at c * 2 + h. Empty tracks keep an empty string, as do tracks that fit, so a
// caller must look at the track itself to tell the two apart.
template <bool EXTENDED>
std::vector<std::string> faults_of(const Disk& d) {
    std::vector<std::string> out(DISK_MAX_CYLINDERS * 2);
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h)
            if (!d.track(c, h).empty()) out[static_cast<std::size_t>(c * 2 + h)] = track_fault(d, c, h, EXTENDED);
    return out;
}

// Low byte first: 00 02 reads as 512. The casts to unsigned come before the shift and the OR,
// since a signed char of 0x80 or more would otherwise fill the upper bits. The caller makes sure
// that at + 1 lies inside the string.
std::uint16_t u16(const std::string& f, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8);
}
// Overwrites two bytes in place, low byte first, so the string must already reach at + 1.
void put16(std::string& s, std::size_t at, std::size_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The track block of one track, header and data, padded to whole blocks of 256 bytes.
std::string track_block(const StoredTrack& s, int c, int h, bool extended) {
    // The sector list may take more than one block, so the data is appended after this length and
    // not at a fixed offset.
    const std::size_t header = header_bytes(s.recs.size());
    std::string b(header, '\0');
    std::memcpy(b.data(), TRACK_SIG, std::strlen(TRACK_SIG));
    const Track& t = *s.first;
    b[0x10] = static_cast<char>(c);
    b[0x11] = static_cast<char>(h);
    b[0x12] = static_cast<char>(rate_code(t.rate_kbps));
    b[0x13] = static_cast<char>(t.encoding == Encoding::FM ? 1 : 2);
    // In plain DSK this code gives the length of every sector on the track. Without sectors it is
    // 2, a valid code, since the loader refuses a plain track whose code is above 8.
    b[0x14] = static_cast<char>(s.recs.empty() ? 2 : s.recs[0].n);
    b[0x15] = static_cast<char>(s.recs.size());
    b[0x16] = static_cast<char>(track_gap3(t, s.recs, standard_gaps(t.encoding, t.rate_kbps, 0).gap3));
    b[0x17] = static_cast<char>(DEFAULT_FILLER);
    for (std::size_t i = 0; i < s.recs.size(); ++i) {
        const TrackRecord& r = s.recs[i];
        const std::size_t at = INFO_AT + 8 * i;
        b[at] = static_cast<char>(r.c);
        b[at + 1] = static_cast<char>(r.h);
        b[at + 2] = static_cast<char>(r.r);
        b[at + 3] = static_cast<char>(r.n);
        b[at + 4] = static_cast<char>(status1(r));
        b[at + 5] = static_cast<char>(status2(r));
        // Plain DSK leaves these two bytes zero; its sector length comes from the track's size
        // code.
        if (extended) put16(b, at + 6, data_bytes(s, i));
    }
    for (std::size_t i = 0; i < s.recs.size(); ++i) {
        const std::size_t size = static_cast<std::size_t>(sector_bytes(s.recs[i].n));
        if (!s.recs[i].has_data) {
            // The plain loader steps over a full sector for each entry, whatever its status, so a
            // sector without data still needs its space or all later ones would be read from the
            // wrong place. EDSK has recorded a length of 0 and needs none.
            if (!extended) b.append(size, static_cast<char>(DEFAULT_FILLER));
            continue;
        }
        for (const std::vector<std::uint8_t>& copy : s.copies[i]) {
            std::string one(copy.begin(), copy.end());
            // Brings each copy to exactly the sector's size, since the loader finds copy j at j
            // times that size.
            one.resize(size, static_cast<char>(DEFAULT_FILLER));
            b += one;
        }
    }
    // Sizes are counted in whole blocks, and the next track starts right after this one.
    b.resize((b.size() + BLOCK - 1) / BLOCK * BLOCK, '\0');
    return b;
}

// Works in two passes: the first collects the tracks that can be stored and the geometry, the
// second builds the blocks. Plain DSK needs this because its single track size is known only once
// the largest block exists. It has no failing path, since a track with a fault is treated like an
// unformatted one.
bool write_kind(const Disk& d, bool extended, std::string* out) {
    // Done before the fault check and the scans below, which both read the disk's tracks.
    if (flux_of(d)) flux_collect_edits(d);
    int cylinders = 1, sides = d.heads >= 2 ? 2 : 1;
    std::vector<StoredTrack> tracks(DISK_MAX_CYLINDERS * 2);
    const std::vector<std::string> faults = extended ? faults_of<true>(d) : faults_of<false>(d);
    for (int c = 0; c < DISK_MAX_CYLINDERS; ++c)
        for (int h = 0; h < 2; ++h) {
            const std::size_t i = static_cast<std::size_t>(c * 2 + h);
            if (d.track(c, h).empty() || !faults[i].empty()) continue;
            tracks[i] = stored_track(d, c, h, extended);
            if (tracks[i].recs.empty()) continue;
            cylinders = std::max(cylinders, c + 1);
            if (h) sides = 2;
        }
    // Trailing unformatted cylinders are kept in the count if the disk claims them, up to the
    // maximum.
    cylinders = std::max(cylinders, std::min(d.cylinders, DISK_MAX_CYLINDERS));
    std::string f(BLOCK, '\0');
    const char* sig = extended ? EDSK_SIG : DSK_SIG;
    std::memcpy(f.data(), sig, std::strlen(sig));
    std::memcpy(f.data() + 0x22, CREATOR, std::strlen(CREATOR));
    f[0x30] = static_cast<char>(cylinders);
    f[0x31] = static_cast<char>(sides);
    std::vector<std::string> blocks;
    std::size_t plain_size = BLOCK;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < sides; ++h) {
            const StoredTrack& s = tracks[static_cast<std::size_t>(c * 2 + h)];
            // Either way an entry is pushed, because a block's place in the list is its place in
            // the size table and in the file.
            if (s.recs.empty()) {
                // Extended: no block at all; plain: a header listing no sectors.
                blocks.push_back(extended ? std::string() : track_block(StoredTrack{&d.track(c, h), {}, {}, {}}, c, h, false));
                continue;
            }
            blocks.push_back(track_block(s, c, h, extended));
            plain_size = std::max(plain_size, blocks.back().size());
        }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (extended) {
            // An unformatted track gets entry 0, which tells the loader that it takes no space in
            // the file.
            f[0x34 + i] = static_cast<char>(blocks[i].size() / BLOCK);
        } else {
            // Every plain block is padded to the largest one, as the header names just one size.
            // With no track stored that is 256, the bare header.
            blocks[i].resize(plain_size, '\0');
        }
        f += blocks[i];
    }
    if (!extended) put16(f, 0x32, plain_size);
    *out = std::move(f);
    return true;
}

}  // namespace

// Compares 16 characters, the part "EXTENDED CPC DSK", so files whose text differs after it are
// accepted. A shorter file simply compares unequal.
bool is_edsk(const std::string& f) { return f.compare(0, 16, EDSK_SIG, 16) == 0; }
bool is_dsk(const std::string& f) { return f.compare(0, 8, DSK_SIG, 8) == 0; }

std::vector<std::string> edsk_track_faults(const Disk& d) { return faults_of<true>(d); }
std::vector<std::string> dsk_track_faults(const Disk& d) { return faults_of<false>(d); }

bool edsk_write(const Disk& d, std::string* out, std::string*) { return write_kind(d, true, out); }
bool dsk_write(const Disk& d, std::string* out, std::string*) { return write_kind(d, false, out); }

// Reads blocks in file order but places each by the cylinder and head in its own header. Any
// inconsistency returns null through `bad`, with no partly filled disk.
std::unique_ptr<Disk> edsk_load(const std::string& f, std::string* error) {
    const bool extended = is_edsk(f);
    const char* kind = extended ? "EDSK" : "DSK";
    auto bad = [&](const std::string& reason) {
        if (error) *error = std::string("not a usable ") + kind + " image: " + reason;
        return std::unique_ptr<Disk>();
    };
    if (!extended && !is_dsk(f)) return bad("no DSK header");
    // Covers the fixed header offsets read below. The signature test alone guarantees only its own
    // 8 or 16 characters.
    if (f.size() < BLOCK) return bad("the disk header is cut short");
    const int cylinders = static_cast<std::uint8_t>(f[0x30]), sides = static_cast<std::uint8_t>(f[0x31]);
    if (sides < 1 || sides > 2) return bad("it names " + std::to_string(sides) + " sides");
    // Keeps the size table lookups inside the header block: it starts at 0x34, which leaves room
    // for 204 entries.
    if (cylinders > DISK_MAX_CYLINDERS) return bad(std::to_string(cylinders) + " tracks is past any drive");
    const std::size_t plain_size = u16(f, 0x32);
    // Each plain block must hold at least the 256-byte header that is read from it. With zero
    // cylinders no block is read, so the size does not matter.
    if (!extended && cylinders > 0 && plain_size < BLOCK) return bad("its track size is smaller than a track header");

    auto disk = std::make_unique<Disk>();
    disk->cylinders = std::max(1, cylinders);
    disk->heads = sides;
    std::vector<bool> seen(DISK_MAX_CYLINDERS * 2, false);
    std::vector<SectorRevolutions> varying;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(f[i]); };
    std::size_t pos = BLOCK;
    for (int i = 0; i < cylinders * sides; ++i) {
        const std::size_t size = extended ? static_cast<std::size_t>(byte(0x34 + static_cast<std::size_t>(i))) * BLOCK
                                          : plain_size;
        // A zero entry is an unformatted track; `pos` stays, as no block was stored for it.
        if (size == 0) continue;
        // Names the track by its order in the file, because its own header has not been checked
        // yet. Messages after that use the header's cylinder and head.
        const std::string at_file = "track " + std::to_string(i / sides) + " side " + std::to_string(i % sides);
        // `pos` never passes the end of the file, as it grows only after this check, so the
        // subtraction cannot wrap.
        if (f.size() - pos < size) {
            if (pos >= f.size() && !extended) break;  // plain files may end after the last formatted track
            return bad(at_file + " is cut short");
        }
        const std::size_t blk = pos;
        pos += size;
        if (f.compare(blk, 10, TRACK_SIG, 10) != 0) return bad(at_file + " has no track header");
        const int c = byte(blk + 0x10), h = byte(blk + 0x11);
        const std::uint8_t rate = byte(blk + 0x12), mode = byte(blk + 0x13), track_n = byte(blk + 0x14);
        const std::size_t nsec = byte(blk + 0x15);
        const int gap3 = byte(blk + 0x16);
        const std::uint8_t filler = byte(blk + 0x17);
        // Must come before c and h are used as indexes into `seen` and the disk.
        if (c >= DISK_MAX_CYLINDERS || h > 1) return bad(at_file + " calls itself cylinder " + std::to_string(c) +
                                                         " head " + std::to_string(h));
        const std::string at = track_place(c, h);
        if (seen[static_cast<std::size_t>(c * 2 + h)]) return bad(at + " appears twice");
        seen[static_cast<std::size_t>(c * 2 + h)] = true;
        const std::size_t header = header_bytes(nsec);
        // Also guarantees that `data` starts inside the block, which the remaining-length check in
        // the sector loop depends on.
        if (header > size) return bad("the sector list of " + at + " is cut short");
        // In EDSK this code is not used, since each sector brings its own length.
        if (!extended && track_n > 8) return bad("unknown sector size on " + at);

        TrackLayout l;
        l.rate_kbps = rate_of(rate);
        l.encoding = mode == 1 ? Encoding::FM : Encoding::MFM;
        l.fill = filler;
        std::vector<std::vector<std::vector<std::uint8_t>>> copies(nsec);
        std::size_t data = blk + header;
        std::size_t most = 1;
        for (std::size_t k = 0; k < nsec; ++k) {
            const std::size_t e = blk + INFO_AT + 8 * k;
            SectorLayout s;
            s.c = byte(e);
            s.h = byte(e + 1);
            s.r = byte(e + 2);
            s.n = byte(e + 3);
            const std::uint8_t st1 = byte(e + 4), st2 = byte(e + 5);
            const std::size_t len = extended ? u16(f, e + 6) : static_cast<std::size_t>(sector_bytes(track_n));
            // `data` moves on only by lengths that passed this test, so it stays within the block
            // and the subtraction cannot wrap.
            if (blk + size - data < len) return bad("the data of sector " + std::to_string(s.r) + " on " + at + " is cut short");
            const std::size_t native = static_cast<std::size_t>(sector_bytes(s.n));
            // 0x20 in the first byte means a bad ID only when the second byte lacks 0x20. With
            // both set, the ID is good and the data is bad.
            s.id_crc_ok = !((st1 & ST1_DE) && !(st2 & ST2_DD));
            s.data_crc_ok = !(st2 & ST2_DD);
            s.deleted = st2 & ST2_CM;
            s.has_data = !(st2 & ST2_MD) && len > 0;
            std::size_t n_copies = 1;
            // A length of several whole sectors counts as copies only together with a data CRC
            // error. For a 512-byte sector with that error, 1536 bytes give three copies; 1300
            // bytes are no multiple, so the first 512 are kept and the rest is skipped.
            if (extended && len > native && (st2 & ST2_DD) && len % native == 0)
                n_copies = std::min(len / native, MAX_COPIES);
            for (std::size_t j = 0; s.has_data && j < n_copies; ++j) {
                // A stored length below the sector's size gives a short single copy, here cut to
                // `len` so that it does not run into the next sector.
                const std::size_t from = data + j * native, take = std::min(native, len - j * native);
                copies[k].emplace_back(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(from + take));
            }
            if (s.has_data) s.data = copies[k][0];
            most = std::max(most, copies[k].size());
            // Steps by the stored length, not by what was kept, to land on the next sector even
            // after surplus data or copies past the limit.
            data += len;
            l.sectors.push_back(std::move(s));
        }
        if (nsec == 0) continue;  // an unformatted track
        // Takes the first sector's size, so it relies on tracks without sectors having been
        // skipped above.
        l.rpm = sector_track_rpm(l.rate_kbps, static_cast<int>(nsec), l.sectors[0].n);
        l.gaps = standard_gaps(l.encoding, l.rate_kbps, 0);
        // A stored gap of 0 is taken as not given and replaced by the standard one for this rate
        // and encoding.
        l.gaps.gap3 = fitting_gap3(l, gap3 ? gap3 : l.gaps.gap3);
        disk->track(c, h) = build_track(l);
        // The block's own numbers may go beyond the geometry in the disk header; the disk then
        // grows to include them.
        disk->cylinders = std::max(disk->cylinders, c + 1);
        if (h) disk->heads = 2;
        if (most > 1) {
            SectorRevolutions v;
            v.c = c;
            v.h = h;
            // Builds as many revolutions as the sector with the most copies has. One with fewer
            // starts over: with three turns, a sector of two copies shows 0, 1, 0. Turn 0 uses the
            // same data as the track already placed on the disk.
            for (std::size_t turn = 0; turn < most; ++turn) {
                for (std::size_t k = 0; k < nsec; ++k)
                    if (copies[k].size() > 1) l.sectors[k].data = copies[k][turn % copies[k].size()];
                v.revs.push_back(build_track(l));
            }
            varying.push_back(std::move(v));
        }
    }
    // Waits until all blocks are read, because the cylinder count may have grown on the way.
    disk->wide_tracks = pitch_is_48tpi(disk->cylinders);
    if (!varying.empty()) attach_sector_revolutions(disk.get(), std::move(varying));
    return disk;
}

namespace {

// Returns a count, not an index: sectors last found on cylinder 39 give 40. Cylinder 0 is not
// scanned, so a blank disk gives 1. Tracks whose scan finds no sectors do not count, just as
// write_kind leaves them unformatted.
int last_cylinder_formatted(const Disk& d) {
    for (int c = DISK_MAX_CYLINDERS - 1; c > 0; --c)
        for (int h = 0; h < 2; ++h)
            if (!scan_track(d.track(c, h)).empty()) return c + 1;
    return 1;
}
std::string edsk_disk_fault(const Disk& d) { return pitch_by_cylinders(d, last_cylinder_formatted(d), "EDSK"); }
std::string dsk_disk_fault(const Disk& d) { return pitch_by_cylinders(d, last_cylinder_formatted(d), "DSK"); }

}  // namespace

// Shares its loader with DSK_FORMAT; the two differ in signature, writer and fault checks. Here
// `every_revolution` is true because a weak sector keeps one copy per revolution, while plain DSK
// has a single one.
const Format EDSK_FORMAT = {
    .id = ImageFormat::EDSK,
    .name = "EDSK",
    .kind = "EDSK",
    .extensions = ".edsk",
    .recovery_extension = ".edsk",
    .identify_by = IdentifyBy::SIGNATURE,
    .identify = is_edsk,
    .size_cap = 16 * MIB,  // 172 tracks of at most 65 280 bytes
    .load = edsk_load,
    .save = edsk_write,
    .capacity = {
        .holder = "Extended DSK",
        .sectors_only = true,
        .rates = {250, 300, 500, 1000},
        .fm = true,
        .max_size_code = 8,
        .id_crc_errors = true,
        .every_revolution = true,
        .track_faults = edsk_track_faults,
        .disk_fault = edsk_disk_fault,
        .round_trip = true,
        .table = {
            .rates = "250 (300), 500, 1000 kbit/s; per track",
            .encodings = "FM, MFM per track",
            .rpm = "from rate and sectors",
            .cells = "no",
            .gaps = "gap 3 kept, positions not",
            .sizes = "128-32768 bytes",
            .ids = "kept",
            .crc = "kept (ST1/ST2)",
            .deleted = "kept",
            .pitch = "40-42 cylinders: 48 tpi",
            .revolutions = "weak sectors: one copy each",
        },
    },
};

// Plain DSK has no extension of its own (".dsk" is a raw image): a file loaded as one is
// saved back as one.
const Format DSK_FORMAT = {
    .id = ImageFormat::DSK,
    .name = "DSK",
    .kind = "DSK",
    .extensions = "",
    .recovery_extension = ".dsk",
    .identify_by = IdentifyBy::SIGNATURE,
    .identify = is_dsk,
    .size_cap = 16 * MIB,
    .load = edsk_load,
    .save = dsk_write,
    .capacity = {
        .holder = "plain DSK",
        .sectors_only = true,
        .rates = {250, 300, 500, 1000},
        .fm = true,
        .max_size_code = 8,
        .id_crc_errors = true,
        .every_revolution = false,
        .track_faults = dsk_track_faults,
        .disk_fault = dsk_disk_fault,
        .round_trip = true,
        .table = {
            .rates = "250 (300), 500, 1000 kbit/s; per track",
            .encodings = "FM, MFM per track",
            .rpm = "from rate and sectors",
            .cells = "no",
            .gaps = "gap 3 kept, positions not",
            .sizes = "one per track, 29 sectors",
            .ids = "kept",
            .crc = "kept (ST1/ST2)",
            .deleted = "kept",
            .pitch = "40-42 cylinders: 48 tpi",
            .revolutions = "one",
        },
    },
};

}  // namespace pc
