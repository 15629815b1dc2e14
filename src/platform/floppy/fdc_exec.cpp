// Execution of the data commands: READ ID, READ DATA, READ DELETED DATA, READ TRACK, WRITE
// DATA, WRITE DELETED DATA and FORMAT A TRACK, on the track under the selected drive's head.
//
// Searching is done in the time of the rotating disk: the next ID mark that begins after
// the search started, against the second index pulse after it. Data fields stream byte by
// byte through DMA (a byte is handed over once it has passed the head), and writes put each
// byte on the track when its cell begins under the head, the DMA byte having been fetched
// one byte earlier. A byte that DMA does not serve in time is an overrun.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/floppy/fdc.h"
#include "platform/media/crc.h"

namespace pc {

namespace {
constexpr Nanos NEVER = std::numeric_limits<Nanos>::max();
// From the last command byte to a result that needs no disk (write protect).
constexpr Nanos QUICK_RESULT_NS = 8 * NS_PER_US;

long long ceil_multiple(long long v, long long m) {
    long long q = v / m;
    if (q * m < v) ++q;
    return q * m;
}
}  // namespace

bool Fdc::dma_available() const {
    return (dor_ & 0x08) && !non_dma_ && dma_.channel_ready(FDC_DMA_CHANNEL);
}

std::uint8_t Fdc::st0_base() const { return static_cast<std::uint8_t>((p_.head << 2) | p_.drive); }

bool Fdc::track_readable_now(Drive& d, int head) const {
    if (!d.disk) return false;
    return track_readable(d.track(head), data_rate_kbps(), p_.mfm ? Encoding::MFM : Encoding::FM,
                          d.type.rpm);
}

int Fdc::track_bytes_now(Drive& d, int head) const {
    return static_cast<int>(d.track(head).size());
}

const std::vector<Fdc::MarkEntry>& Fdc::marks_of(Drive& d, int drive_index, int head) {
    MarkCache& c = mark_cache_[drive_index][static_cast<std::size_t>(d.medium_cylinder() * 2 + head)];
    if (!c.valid) {
        c.marks.clear();
        const Track& t = d.track(head);
        const int size = static_cast<int>(t.size());
        const std::uint8_t* flags = t.marks.data();
        for (int p = 0; p < size; ++p) {
            // Most of a track is no mark: 32 flags at a time are passed over while all 0, then
            // eight, and within the word that holds one the scan lands on it.
            while (p + 32 <= size) {
                std::uint64_t w[4];
                std::memcpy(w, flags + p, sizeof w);
                if (w[0] | w[1] | w[2] | w[3]) break;
                p += 32;
            }
            while (p + 8 <= size) {
                std::uint64_t w;
                std::memcpy(&w, flags + p, sizeof w);
                if (w) {
                    p += (std::endian::native == std::endian::little ? std::countr_zero(w) : std::countl_zero(w)) / 8;
                    break;
                }
                p += 8;
            }
            if (p >= size) break;
            if (!flags[p]) continue;
            int len = 0;
            MarkKind k = mark_at(t, p, &len);
            if (k == MarkKind::ID || k == MarkKind::DATA || k == MarkKind::DELETED)
                c.marks.push_back({p, k, len});
            // No mark starts inside one: its sync bytes are followed by the unflagged mark
            // byte, which no mark's sync run can cross.
            if (k != MarkKind::NONE) p += len - 1;
        }
        c.valid = true;
    }
    return c.marks;
}

void Fdc::invalidate_marks(int drive_index, int cylinder, int head) {
    mark_cache_[drive_index][static_cast<std::size_t>(cylinder * 2 + head)].valid = false;
}

void Fdc::present_revolution_turn(Nanos t) {
    Drive* d = selected_drive();
    if (!d->turning(t)) return;
    // A disk in a live reader is read where the head settles, not at each cylinder it passes.
    LiveSource* live = dynamic_cast<LiveSource*>(d->disk->revolutions.get());
    if (live && (seeking_ >> (dor_ & 3) & 1)) return;
    const long long turn = d->byte_at(t, 1);  // index pulses since the disk came up to speed
    const int c = d->medium_cylinder();
    // A live drive reads only the side the controller has selected (a multi-track command
    // selects the other one when it gets there).
    for (int h = 0; h < 2; ++h)
        if ((!live || h == (p_.head & 1)) && d->disk->revolutions->present(*d->disk, c, h, turn))
            invalidate_marks(dor_ & 3, c, h);
    if (live && live->medium_gone()) {
        // No index any more, or the reader went away: the drive is empty from now on.
        d->disk.reset();
        d->disk_changed = true;
        medium_replaced(dor_ & 3);
        if (on_medium_changed) on_medium_changed(dor_ & 3);
    }
}

void Fdc::medium_replaced(int d) {
    quiet_ = false;
    for (MarkCache& c : mark_cache_[d]) c.valid = false;
}

Nanos Fdc::next_index_time(const Drive& d, Nanos from) const {
    if (!d.fitted || !d.motor || !d.disk) return NEVER;
    from = std::max(from, d.turning_from);
    return d.time_of_byte(d.first_byte_from(from, 1), 1);
}

// The first mark (IDs, or data marks) whose start lies in [from_abs, to_abs].
const Fdc::MarkEntry* Fdc::find_mark(const std::vector<MarkEntry>& marks, int track_bytes,
                                     long long from_abs, long long to_abs, bool ids,
                                     long long* at_abs) const {
    if (marks.empty()) return nullptr;
    long long rev = from_abs / track_bytes;
    int pos = static_cast<int>(from_abs % track_bytes);
    auto it = std::lower_bound(marks.begin(), marks.end(), pos,
                               [](const MarkEntry& m, int p) { return m.pos < p; });
    for (int n = 0; n < static_cast<int>(marks.size()) * 2 + 1; ++n) {
        if (it == marks.end()) {
            it = marks.begin();
            ++rev;
        }
        long long abs = rev * track_bytes + it->pos;
        if (abs > to_abs) return nullptr;
        bool is_id = it->kind == MarkKind::ID;
        if (is_id == ids) {
            *at_abs = abs;
            return &*it;
        }
        if (!ids && is_id) return nullptr;  // an ID came first: no data mark for this one
        ++it;
    }
    return nullptr;
}

// --- starting and ending ----------------------------------------------------------------

void Fdc::start_execution(Op op) {
    phase_ = Phase::EXECUTION;
    x_ = Exec{};
    x_.op = op;
    Drive* d = selected_drive();
    bool writes = op == Op::WRITE_DATA || op == Op::WRITE_DELETED || op == Op::FORMAT;
    if (writes && (!d || !d->fitted || d->write_protected())) {
        x_.stage = Stage::DELAY;
        x_.until = now_ + QUICK_RESULT_NS;
        x_.delay_fails = true;
        x_.fail_st1 = ST1_NW;
        return;
    }
    // The head is loaded after the head-load time unless it is still loaded from the last
    // command (the head unload time has not passed).
    Nanos load = now_ >= head_unload_at_ ? head_load_ns() : 0;
    x_.stage = Stage::DELAY;
    x_.until = now_ + load;
    // A head still loaded goes on at once, as the end of a delay of 0 would at this instant.
    if (load == 0) head_loaded();
}

void Fdc::head_loaded() {
    if (x_.op == Op::READ_TRACK || x_.op == Op::FORMAT) {
        x_.stage = Stage::WAIT_INDEX;
        x_.search_start = now_;
    } else {
        begin_search(now_);
    }
}

void Fdc::end_execution() {
    pio_byte_ready_ = pio_request_ = pio_full_ = false;
    int d = dor_ & 3;
    bool changed = x_.changed;
    x_ = Exec{};
    head_unload_at_ = now_ + head_unload_ns();
    if (changed && d < 2) {
        if (drives_[d].disk) drives_[d].disk->changed = true;
        if (on_medium_changed) on_medium_changed(d);
    }
}

void Fdc::terminate(std::uint8_t st0_ic, std::uint8_t st1, std::uint8_t st2, bool advance_chr) {
    std::uint8_t c = p_.cylinder, h = p_.head_id, r = p_.sector, n = p_.size_code;
    if (advance_chr) next_chrn(&c, &h, &r);
    std::uint8_t s1 = static_cast<std::uint8_t>(x_.st1 | st1);
    std::uint8_t s2 = static_cast<std::uint8_t>(x_.st2 | st2);
    std::uint8_t s0 = static_cast<std::uint8_t>(st0_ic | st0_base());
    if (x_.op == Op::READ_ID) {
        c = last_id_[0];
        h = last_id_[1];
        r = last_id_[2];
        n = last_id_[3];
    } else if (x_.op == Op::FORMAT) {
        c = x_.last_id[0];
        h = x_.last_id[1];
        r = x_.last_id[2];
        n = x_.last_id[3];
    }
    end_execution();
    result_chrn(s0, s1, s2, c, h, r, n);
}

// After the last sector the chip has transferred: R + 1, or the next cylinder (MT: the other
// side first) once R was EOT.
void Fdc::next_chrn(std::uint8_t* c, std::uint8_t* h, std::uint8_t* r) const {
    bool at_eot = x_.op == Op::READ_TRACK ? x_.sectors_done >= p_.eot : *r == p_.eot;
    if (!at_eot) {
        *r = static_cast<std::uint8_t>(*r + 1);
        return;
    }
    *r = 1;
    if (!p_.mt) {
        *c = static_cast<std::uint8_t>(*c + 1);
    } else {
        *h = static_cast<std::uint8_t>(*h ^ 1);
        if (p_.head == 1) *c = static_cast<std::uint8_t>(*c + 1);
    }
}

// --- scheduling -------------------------------------------------------------------------

Nanos Fdc::exec_due() const {
    const Drive* d = selected_drive();
    switch (x_.stage) {
    case Stage::IDLE: return NEVER;
    case Stage::DELAY: return x_.until;
    case Stage::WAIT_INDEX: return d ? next_index_time(*d, x_.search_start) : NEVER;
    case Stage::SEARCH: return search_due();
    case Stage::READ_FIELD: {
        if (!stream_track_ok()) return NEVER;
        Nanos end = d->time_of_byte(x_.field_abs + x_.field_bytes + 2, x_.track_bytes);
        if (x_.done < x_.transfer_bytes && !x_.tc && (non_dma_ || !dma_available()))
            end = std::min(end, d->time_of_byte(x_.field_abs + x_.done + 1, x_.track_bytes));
        return end;
    }
    case Stage::WRITE_STREAM: {
        if (!stream_track_ok()) return NEVER;
        long long size = static_cast<long long>(x_.values.size());
        Nanos end = d->time_of_byte(x_.stream_abs + size, x_.track_bytes);
        bool zero = x_.zero_fill_after_tc && x_.tc;
        if (!zero && (non_dma_ || !dma_available())) {
            std::size_t hint = x_.fetch_run;
            const std::size_t i = next_dma_element(x_.fetched, &hint);
            if (i < x_.values.size())
                end = std::min(end, d->time_of_byte(x_.stream_abs + static_cast<long long>(i) - 1,
                                                    x_.track_bytes));
        }
        return end;
    }
    }
    return NEVER;
}

void Fdc::exec_fire() {
    Drive* d = selected_drive();
    switch (x_.stage) {
    case Stage::IDLE: break;
    case Stage::DELAY:
        if (x_.delay_fails) {
            terminate(ST0_IC_ABNORMAL, x_.fail_st1, x_.fail_st2, false);
            return;
        }
        if (x_.delay_ends) {
            terminate(0, 0, 0, false);
            return;
        }
        head_loaded();
        break;
    case Stage::WAIT_INDEX:
        if (x_.op == Op::FORMAT) {
            start_format(d->byte_at(now_, 1));
        } else {
            begin_search(now_);
        }
        break;
    case Stage::SEARCH: search_fire(); break;
    case Stage::READ_FIELD:
        // Woken for a byte (non-DMA) or at the end of the field and its CRC.
        if (now_ >= d->time_of_byte(x_.field_abs + x_.field_bytes + 2, x_.track_bytes)) read_field_end();
        break;
    case Stage::WRITE_STREAM:
        if (x_.written >= x_.values.size()) write_stream_end();
        break;
    }
}

// --- searching for IDs --------------------------------------------------------------------

void Fdc::begin_search(Nanos from) {
    x_.stage = Stage::SEARCH;
    x_.search_start = from;
    x_.scan_from = from;
}

// The search fails at the second index pulse after it began.
long long Fdc::search_fail_abs() const {
    const Drive* d = selected_drive();
    int s = std::max(1, x_.track_bytes);
    long long b = d->first_byte_from(std::max(x_.search_start, d->turning_from), s);
    return ceil_multiple(b, s) + s;
}

Nanos Fdc::search_due() const {
    Fdc* self = const_cast<Fdc*>(this);
    Drive* d = self->selected_drive();
    if (!d || !d->fitted || !d->motor || !d->disk) return NEVER;  // no index, nothing found
    bool readable = self->track_readable_now(*d, p_.head);
    self->x_.track_bytes = readable ? track_bytes_now(*d, p_.head) : 1;
    long long fail = search_fail_abs();
    Nanos fail_t = d->time_of_byte(fail, x_.track_bytes);
    if (!readable) return fail_t;
    long long at = 0;
    const MarkEntry* m = nullptr;
    search_next_mark(&at, &m);
    if (m && at < fail) return d->time_of_byte(at + m->length + 6, x_.track_bytes);
    return fail_t;
}

void Fdc::search_next_mark(long long* mark_abs, const MarkEntry** mark) const {
    Fdc* self = const_cast<Fdc*>(this);
    Drive* d = self->selected_drive();
    const auto& marks = self->marks_of(*d, dor_ & 3, p_.head);
    long long from = d->first_byte_from(std::max(x_.scan_from, d->turning_from), x_.track_bytes);
    *mark = find_mark(marks, x_.track_bytes, from, std::numeric_limits<long long>::max() / 4,
                      true, mark_abs);
}

void Fdc::search_fire() {
    Drive* d = selected_drive();
    bool readable = track_readable_now(*d, p_.head);
    x_.track_bytes = readable ? track_bytes_now(*d, p_.head) : 1;
    long long fail = search_fail_abs();
    long long at = 0;
    const MarkEntry* m = nullptr;
    if (readable) search_next_mark(&at, &m);
    if (m && at < fail) {
        MarkEntry mark = *m;
        found_id(at, mark);
        return;
    }
    // Second index pulse: nothing found.
    if (x_.op == Op::READ_ID || x_.op == Op::READ_TRACK || !x_.any_id) {
        terminate(ST0_IC_ABNORMAL, ST1_MA, 0, false);
        return;
    }
    std::uint8_t st2 = 0;
    if (x_.wrong_cylinder) st2 |= ST2_WC;
    if (x_.bad_cylinder) st2 |= ST2_BC;
    terminate(ST0_IC_ABNORMAL, ST1_ND, st2, false);
}

void Fdc::found_id(long long mark_abs, const MarkEntry& mark) {
    Drive* d = selected_drive();
    const Track& t = d->track(p_.head);
    const int s = x_.track_bytes;
    std::uint16_t crc = CRC_PRESET;
    std::uint8_t id[4];
    // One division for the start; from there the field steps on, wrapping at the index.
    std::size_t at = static_cast<std::size_t>(mark_abs % s);
    for (int i = 0; i < mark.length + 6; ++i, ++at) {
        if (at == static_cast<std::size_t>(s)) at = 0;
        std::uint8_t v = t.bytes[at];
        crc = crc_ccitt_byte(crc, v);
        int k = i - mark.length;
        if (k >= 0 && k < 4) id[k] = v;
    }
    bool crc_ok = crc == 0;
    long long id_end = mark_abs + mark.length + 6;
    x_.any_id = true;
    x_.scan_from = d->time_of_byte(id_end, s);
    std::copy(id, id + 4, last_id_);

    switch (x_.op) {
    case Op::READ_ID:
        terminate(crc_ok ? 0 : ST0_IC_ABNORMAL, crc_ok ? 0 : ST1_DE, 0, false);
        return;
    case Op::READ_TRACK:
        // Every ID is taken in turn; the command's own values are only compared.
        if (id[0] == p_.cylinder && id[1] == p_.head_id && id[2] == p_.sector) x_.matched = true;
        if (!crc_ok) x_.st1 |= ST1_DE;
        start_data(id_end);
        return;
    default: break;
    }
    bool match = id[0] == p_.cylinder && id[1] == p_.head_id && id[2] == p_.sector &&
                 id[3] == p_.size_code;
    if (crc_ok && id[0] != p_.cylinder) {
        x_.wrong_cylinder = true;
        if (id[0] == 0xFF) x_.bad_cylinder = true;
    }
    if (!match) return;  // keep searching
    if (!crc_ok) {
        terminate(ST0_IC_ABNORMAL, ST1_DE, 0, false);
        return;
    }
    x_.wrong_cylinder = x_.bad_cylinder = false;
    if (x_.op == Op::WRITE_DATA || x_.op == Op::WRITE_DELETED)
        start_write_data(id_end);
    else
        start_data(id_end);
}

// --- reading data fields ------------------------------------------------------------------

void Fdc::start_data(long long id_end) {
    Drive* d = selected_drive();
    const int s = x_.track_bytes;
    const Encoding enc = p_.mfm ? Encoding::MFM : Encoding::FM;
    // The data separator starts looking where the recording mode says; a mark that began
    // before that is not seen.
    const Gap2Mode mode = gap2_mode();
    const long long look_from = id_end + mode.look_from;
    const long long look_to = look_from + data_mark_window(enc) - (p_.mfm ? 24 : 0);
    long long at = 0;
    const MarkEntry* m = find_mark(marks_of(*d, dor_ & 3, p_.head), s, look_from, look_to, false, &at);
    if (!m) {
        // No data mark in the window after the ID: MA with MD, once the window has passed.
        x_.stage = Stage::DELAY;
        x_.until = d->time_of_byte(look_to, s);
        x_.delay_fails = true;
        x_.fail_st1 = ST1_MA;
        x_.fail_st2 = ST2_MD;
        return;
    }
    x_.deleted = m->kind == MarkKind::DELETED;
    int n = p_.size_code;
    int field = n == 0 ? 128 : sector_bytes(n);
    int transfer = n == 0 ? std::min<int>(p_.dtl, 128) : field;
    x_.skip = false;
    x_.cm_stop = false;
    if (x_.op == Op::READ_DATA || x_.op == Op::READ_DELETED) {
        bool wanted = (x_.op == Op::READ_DELETED) == x_.deleted;
        if (!wanted) {
            x_.st2 |= ST2_CM;
            if (p_.sk) {
                x_.skip = true;  // passed over: nothing transferred, its CRC not checked
                transfer = 0;
            } else {
                x_.cm_stop = true;
            }
        }
    } else if (x_.op == Op::READ_TRACK && n == 0) {
        field = transfer;  // READ TRACK takes DTL bytes as the field
    }
    start_read_field(at + m->length, field, transfer);
}

void Fdc::start_read_field(long long data_abs, int field_bytes, int transfer_bytes) {
    x_.stage = Stage::READ_FIELD;
    x_.field_abs = data_abs;
    x_.field_bytes = field_bytes;
    x_.transfer_bytes = transfer_bytes;
    x_.done = 0;
}

// A field in progress goes on only while the head it started on is still over that track:
// another drive selected or the head moved leaves the controller waiting (until a reset).
bool Fdc::stream_track_ok() const {
    const Drive* d = selected_drive();
    return d && d->disk && x_.track_bytes > 0 &&
           static_cast<int>(d->track(p_.head).size()) == x_.track_bytes;
}

void Fdc::exec_stream(Nanos t) {
    if (x_.stage != Stage::READ_FIELD && x_.stage != Stage::WRITE_STREAM) return;
    if (!stream_track_ok()) return;
    Drive* d = selected_drive();
    if (x_.stage == Stage::READ_FIELD) {
        const Track& tr = d->track(p_.head);
        const int s = x_.track_bytes;
        // Byte i is handed over once it has passed, i.e. when byte i + 1 is under the head.
        const long long under_head = d->byte_at(t, s);
        long long pos = (x_.field_abs + x_.done) % s;
        while (x_.done < x_.transfer_bytes && !x_.tc && x_.field_abs + x_.done + 1 <= under_head) {
            if (non_dma_) {
                if (pio_byte_ready_) {  // the host did not take the last byte in time
                    now_ = d->time_of_byte(x_.field_abs + x_.done + 1, s);
                    terminate(ST0_IC_ABNORMAL, ST1_OR, 0, false);
                    return;
                }
                pio_value_ = tr.bytes[static_cast<std::size_t>(pos)];
                pio_byte_ready_ = true;
                set_interrupt(true);
                ++x_.done;
                if (++pos == s) pos = 0;
                continue;
            }
            if (!dma_available()) {
                now_ = d->time_of_byte(x_.field_abs + x_.done + 1, s);
                terminate(ST0_IC_ABNORMAL, ST1_OR, 0, false);
                return;
            }
            // Every byte that has passed, up to the track's end, in one run: the channel stays
            // ready until the terminal count, which ends the run.
            const long long passed = under_head - (x_.field_abs + x_.done);
            const long long n = std::min({passed, static_cast<long long>(x_.transfer_bytes - x_.done), s - pos});
            bool tc = false;
            const long long k = static_cast<long long>(dma_.cycles_from(
                FDC_DMA_CHANNEL, tr.bytes.data() + pos, static_cast<std::size_t>(n), &tc));
            x_.done += static_cast<decltype(x_.done)>(k);
            pos += k;
            if (pos == s) pos = 0;
            if (tc) x_.tc = true;
        }
        return;
    }
    if (x_.stage != Stage::WRITE_STREAM) return;
    Track& tr = d->track(p_.head);
    const int s = x_.track_bytes;
    const int di = dor_ & 3;
    // Element i lies at absolute byte stream_abs + i: it goes on the track once its cell has
    // begun under the head; a DMA byte is fetched one byte before that.
    const long long under_head = d->byte_at(t, s);
    const long long size = static_cast<long long>(x_.values.size());
    const long long write_limit = std::min(size, under_head - x_.stream_abs + 1);
    const long long fetch_limit = std::min(size, under_head - x_.stream_abs + 2);
    for (;;) {
        const std::size_t f = next_dma_element(x_.fetched, &x_.fetch_run);
        x_.fetched = f;
        bool can_fetch = static_cast<long long>(f) < fetch_limit;
        bool can_write = static_cast<long long>(x_.written) < write_limit;
        if (!can_fetch && !can_write) break;
        if (can_fetch && (!can_write || f <= x_.written + 1)) {
            std::uint8_t& v = x_.values[f];
            if (x_.zero_fill_after_tc && x_.tc) {
                v = 0;  // after TC the rest of the field is zeros
            } else if (non_dma_) {
                if (!pio_full_) {
                    now_ = d->time_of_byte(x_.stream_abs + static_cast<long long>(f) - 1, s);
                    terminate(ST0_IC_ABNORMAL, ST1_OR, 0, false);
                    return;
                }
                v = pio_value_;
                pio_full_ = false;
                --x_.dma_left;
                pio_request_next();
            } else if (!dma_available()) {
                now_ = d->time_of_byte(x_.stream_abs + static_cast<long long>(f) - 1, s);
                terminate(ST0_IC_ABNORMAL, ST1_OR, 0, false);
                return;
            } else {
                bool tc = false;
                v = dma_.cycle(FDC_DMA_CHANNEL, 0, &tc);
                if (tc) x_.tc = true;
            }
            if (x_.op == Op::FORMAT) {
                x_.last_id[x_.format_sector & 3] = v;
                ++x_.format_sector;
            }
            ++x_.fetched;
            continue;
        }
        // Every element that can go on the track before the next fetch is due, in one part.
        long long end = write_limit;
        if (can_fetch) end = std::min(end, static_cast<long long>(f) - 1);
        if (end > static_cast<long long>(x_.written)) {
            write_stream_part(tr, x_.written, static_cast<std::size_t>(end));
            x_.written = static_cast<std::size_t>(end);
            if (!x_.changed) invalidate_marks(di, d->medium_cylinder(), p_.head);
            x_.changed = true;
        }
    }
    if (x_.changed) invalidate_marks(di, d->medium_cylinder(), p_.head);
}

// --- the write stream -------------------------------------------------------------------------

void Fdc::stream_put(std::uint8_t v, std::size_t count, std::uint8_t flags) {
    if (count == 0) return;
    std::vector<StreamRun>& runs = x_.runs;
    const std::size_t at = x_.values.size();
    x_.values.insert(x_.values.end(), count, v);
    // A CRC start belongs to one element only: such a run is never merged.
    if (!runs.empty() && runs.back().flags == flags && !(flags & SB_CRC_START))
        runs.back().length += count;
    else
        runs.push_back({at, count, flags});
}

// The run holding element i (the last run if i lies past the end). Elements are taken in
// order, so the search starts from the run the last one was in when that run is not past i.
std::size_t Fdc::stream_run_at(std::size_t i, std::size_t hint) const {
    const std::vector<StreamRun>& runs = x_.runs;
    if (hint < runs.size() && runs[hint].start <= i) {
        for (int k = 0; k < 4; ++k, ++hint)
            if (hint + 1 == runs.size() || runs[hint + 1].start > i) return hint;
    }
    auto it = std::upper_bound(runs.begin(), runs.end(), i,
                               [](std::size_t v, const StreamRun& r) { return v < r.start; });
    return it == runs.begin() ? 0 : static_cast<std::size_t>(it - runs.begin()) - 1;
}

// The first element at or after `from` still to come from the host (the stream's size if
// none is left). Elements before x_.fetched have all been fetched.
std::size_t Fdc::next_dma_element(std::size_t from, std::size_t* hint) const {
    const std::vector<StreamRun>& runs = x_.runs;
    const std::size_t size = x_.values.size();
    if (from >= size || runs.empty()) return size;
    for (std::size_t r = stream_run_at(from, *hint); r < runs.size(); ++r) {
        const StreamRun& run = runs[r];
        if (!(run.flags & SB_FROM_DMA)) continue;
        const std::size_t first = std::max(from, run.start);
        if (first < run.start + run.length) {
            *hint = r;
            return first;
        }
    }
    return size;
}

// Elements [from, to) go on the track, with the CRC register running over them as the
// controller's does.
void Fdc::write_stream_part(Track& tr, std::size_t from, std::size_t to) {
    const std::size_t s = static_cast<std::size_t>(x_.track_bytes);
    std::uint16_t crc = x_.crc, crc_latch = x_.crc_latch;
    std::size_t pos = static_cast<std::size_t>((x_.stream_abs + static_cast<long long>(from)) %
                                               static_cast<long long>(s));
    std::uint8_t* bytes = tr.bytes.data();
    std::uint8_t* marks = tr.marks.data();
    for (std::size_t r = stream_run_at(from, x_.write_run); from < to; ++r) {
        const StreamRun& run = x_.runs[r];
        x_.write_run = r;
        const std::size_t end = std::min(to, run.start + run.length);
        if (end <= from) continue;
        const std::size_t n = end - from;
        const std::uint8_t mark = (run.flags & SB_MARK) ? 1 : 0;
        const std::uint8_t* src = x_.values.data() + from;
        if (run.flags & SB_CRC_START) crc = CRC_PRESET;
        if (run.flags & (SB_CRC_HI | SB_CRC_LO)) {
            // The register is latched as its high byte goes out; the low byte follows.
            if (run.flags & SB_CRC_HI) crc_latch = crc;
            const std::uint8_t v = static_cast<std::uint8_t>(
                (run.flags & SB_CRC_HI) ? crc_latch >> 8 : crc_latch);
            for (std::size_t k = 0; k < n; ++k) {
                bytes[pos] = v;
                marks[pos] = mark;
                if (++pos == s) pos = 0;
            }
        } else {
            if (run.flags & SB_CRC_IN) crc = crc_ccitt(src, n, crc);
            for (std::size_t done = 0; done < n;) {
                const std::size_t k = std::min(n - done, s - pos);
                std::memcpy(bytes + pos, src + done, k);
                std::memset(marks + pos, mark, k);
                done += k;
                pos += k;
                if (pos == s) pos = 0;
            }
        }
        from = end;
    }
    x_.crc = crc;
    x_.crc_latch = crc_latch;
}

void Fdc::read_field_end() {
    Drive* d = selected_drive();
    const Track& tr = d->track(p_.head);
    const int s = x_.track_bytes;
    // The CRC covers the mark (A1 A1 A1 and the mark byte in MFM, the mark alone in FM).
    int mark_len = p_.mfm ? 4 : 1;
    std::uint16_t crc = CRC_PRESET;
    long long pos = ((x_.field_abs - mark_len) % s + s) % s;
    // The covered bytes in runs up to the track's end (a field may wrap past the index).
    for (long long left = mark_len + x_.field_bytes + 2; left > 0;) {
        const long long n = std::min(left, s - pos);
        crc = crc_ccitt(tr.bytes.data() + pos, static_cast<std::size_t>(n), crc);
        left -= n;
        pos += n;
        if (pos == s) pos = 0;
    }
    bool crc_ok = crc == 0;
    x_.scan_from = now_;

    if (x_.op == Op::READ_TRACK) {
        if (!crc_ok) {
            x_.st1 |= ST1_DE;
            x_.st2 |= ST2_DD;
        }
        ++x_.sectors_done;
        if (x_.tc || x_.sectors_done >= p_.eot) {
            std::uint8_t st1 = x_.matched ? 0 : ST1_ND;
            if (!x_.tc) st1 |= ST1_EN;
            bool bad = (x_.st1 | st1) & (ST1_DE | ST1_ND | ST1_EN);
            terminate(bad ? ST0_IC_ABNORMAL : 0, st1, 0, true);
            return;
        }
        p_.sector = static_cast<std::uint8_t>(p_.sector + 1);
        x_.stage = Stage::SEARCH;  // the next ID, wherever it lies: no new index count
        return;
    }
    if (!x_.skip && !crc_ok) {
        terminate(ST0_IC_ABNORMAL, ST1_DE, ST2_DD, false);
        return;
    }
    if (x_.cm_stop) {
        terminate(0, 0, 0, false);
        return;
    }
    sector_done();
}

void Fdc::sector_done() {
    if (x_.tc) {
        terminate(0, 0, 0, true);
        return;
    }
    if (p_.sector == p_.eot) {
        if (p_.mt && p_.head == 0) {
            p_.head = 1;
            p_.head_id = static_cast<std::uint8_t>(p_.head_id ^ 1);
            p_.sector = 1;
            begin_search(now_);
            return;
        }
        // The chip tries to go past EOT without having been told to stop.
        terminate(ST0_IC_ABNORMAL, ST1_EN, 0, true);
        return;
    }
    p_.sector = static_cast<std::uint8_t>(p_.sector + 1);
    begin_search(now_);
}

// --- writing --------------------------------------------------------------------------------

void Fdc::start_write_data(long long id_end) {
    const bool mfm = p_.mfm;
    TrackGaps g = controller_gaps(mfm ? Encoding::MFM : Encoding::FM, data_rate_kbps(), 0);
    // The write gate opens after gap 2, or in perpendicular recording that many bytes before
    // its end, so that the erase head ahead of the write gap has passed over the new sync.
    const Gap2Mode mode = gap2_mode();
    x_.values.clear();
    x_.runs.clear();
    const std::size_t rewritten = static_cast<std::size_t>(mode.rewritten);
    stream_put(g.gap_byte, rewritten, 0);
    stream_put(0x00, static_cast<std::size_t>(g.sync), 0);
    std::uint8_t mark = x_.op == Op::WRITE_DELETED ? MARK_DELETED : MARK_DATA;
    if (mfm) {
        stream_put(MFM_SYNC_A1, 1, SB_MARK | SB_CRC_START | SB_CRC_IN);
        stream_put(MFM_SYNC_A1, 2, SB_MARK | SB_CRC_IN);
        stream_put(mark, 1, SB_CRC_IN);
    } else {
        stream_put(mark, 1, SB_MARK | SB_CRC_START | SB_CRC_IN);
    }
    int n = p_.size_code;
    int field = n == 0 ? 128 : sector_bytes(n);
    int from_dma = n == 0 ? std::min<int>(p_.dtl, 128) : field;
    stream_put(0x00, static_cast<std::size_t>(from_dma), SB_CRC_IN | SB_FROM_DMA);
    stream_put(0x00, static_cast<std::size_t>(field - from_dma), SB_CRC_IN);
    stream_put(0, 1, SB_CRC_HI);
    stream_put(0, 1, SB_CRC_LO);
    stream_put(g.gap_byte, 1, 0);  // the write gate drops during the first gap byte
    x_.stream_abs = id_end + mode.format_gap2 - mode.rewritten;
    x_.written = x_.fetched = 0;
    x_.zero_fill_after_tc = true;
    x_.stage = Stage::WRITE_STREAM;
    x_.dma_left = from_dma;
    pio_request_next();
}

void Fdc::pio_request_next() {
    if (!non_dma_ || x_.dma_left <= 0) return;
    pio_request_ = true;
    set_interrupt(true);
}

void Fdc::start_format(long long revolution) {
    Drive* d = selected_drive();
    const Encoding enc = p_.mfm ? Encoding::MFM : Encoding::FM;
    const int rate = data_rate_kbps();
    if (rate == 0) {
        // No write clock: nothing reaches the medium; the command ends at the next index.
        x_.stage = Stage::DELAY;
        x_.until = next_index_time(*d, now_ + 1);
        x_.delay_ends = true;
        x_.last_id[3] = p_.size_code;
        return;
    }
    const int s = track_length_bytes(rate, enc, d->type.rpm);
    // The track now holds what this format writes; where it is cut short the old bytes stay,
    // if they were written with the same cell length (otherwise nothing readable is left).
    Track& tr = d->track(p_.head);
    if (static_cast<int>(tr.size()) != s || tr.bits_per_revolution() != 60000L * rate / d->type.rpm) {
        tr.bytes.assign(static_cast<std::size_t>(s), 0x00);
        tr.marks.assign(static_cast<std::size_t>(s), 0);
    }
    tr.rate_kbps = rate;
    tr.rpm = d->type.rpm;
    tr.encoding = enc;
    invalidate_marks(dor_ & 3, d->medium_cylinder(), p_.head);
    x_.track_bytes = s;

    TrackGaps g = controller_gaps(enc, rate, p_.gap);
    g.gap2 = gap2_mode().format_gap2;
    x_.values.clear();
    x_.runs.clear();
    x_.values.reserve(static_cast<std::size_t>(s));
    auto put = [&](std::uint8_t v, int count, std::uint8_t flags = 0) {
        stream_put(v, static_cast<std::size_t>(std::max(count, 0)), flags);
    };
    auto mark = [&](std::uint8_t m) {
        if (enc == Encoding::MFM) {
            std::uint8_t sync = m == MARK_INDEX ? MFM_SYNC_C2 : MFM_SYNC_A1;
            put(sync, 1, SB_MARK | SB_CRC_START | SB_CRC_IN);
            put(sync, 2, SB_MARK | SB_CRC_IN);
            put(m, 1, SB_CRC_IN);
        } else {
            put(m, 1, SB_MARK | SB_CRC_START | SB_CRC_IN);
        }
    };
    const auto size = [&] { return static_cast<int>(x_.values.size()); };
    put(g.gap_byte, g.gap4a);
    put(0x00, g.sync);
    mark(MARK_INDEX);
    put(g.gap_byte, g.gap1);
    int field = sector_bytes(p_.size_code);
    for (int i = 0; i < p_.sectors && size() < s; ++i) {
        put(0x00, g.sync);
        mark(MARK_ID);
        put(0x00, 4, SB_CRC_IN | SB_FROM_DMA);
        put(0, 1, SB_CRC_HI);
        put(0, 1, SB_CRC_LO);
        put(g.gap_byte, g.gap2);
        put(0x00, g.sync);
        mark(MARK_DATA);
        put(p_.fill, field, SB_CRC_IN);
        put(0, 1, SB_CRC_HI);
        put(0, 1, SB_CRC_LO);
        put(g.gap_byte, g.gap3);
    }
    if (size() < s) put(g.gap_byte, s - size());
    // The index ends the format wherever it is.
    x_.values.resize(static_cast<std::size_t>(s));
    while (!x_.runs.empty() && x_.runs.back().start >= static_cast<std::size_t>(s)) x_.runs.pop_back();
    if (!x_.runs.empty()) {
        StreamRun& last = x_.runs.back();
        last.length = std::min(last.length, static_cast<std::size_t>(s) - last.start);
    }
    x_.stream_abs = revolution * s;
    x_.written = x_.fetched = 0;
    x_.zero_fill_after_tc = false;
    x_.last_id[3] = p_.size_code;
    x_.stage = Stage::WRITE_STREAM;
    x_.dma_left = 0;
    for (const StreamRun& r : x_.runs)
        if (r.flags & SB_FROM_DMA) x_.dma_left += static_cast<int>(r.length);
    pio_request_next();
}

void Fdc::write_stream_end() {
    if (x_.op == Op::FORMAT) {
        terminate(0, 0, 0, false);
        return;
    }
    x_.scan_from = now_;
    sector_done();
}

}  // namespace pc
