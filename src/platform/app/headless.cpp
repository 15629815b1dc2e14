// The headless front end (see headless.h for the rules it keeps).
#include "platform/app/headless.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstring>

#include "platform/app/stop_signals.h"
#include "platform/console/console.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/util/cp437.h"

namespace pc {

HeadlessFrontEnd::HeadlessFrontEnd(Machine& m, std::vector<ScriptItem> script, bool log_screens)
    : m_(m),
      script_(std::move(script)),
      log_screens_(log_screens),
      timed_key_([this] {
          m_.keyboard->push(timed_word_);  // a full buffer drops it, as the BIOS does
      }),
      guard_([] { throw RunEnded{GUARD_STATUS}; }),
      stop_check_([this] {
          if (stop_signal) throw RunEnded{128 + stop_signal};
          m_.clock.arm(stop_check_, m_.now() + STOP_CHECK_NS);
      }) {
    // Both only end the run: an idle loop of the program may be jumped over them.
    guard_.set_quiet(true);
    stop_check_.set_quiet(true);
    m.clock.arm(guard_, m.now() + GUARD_NS);
    m.clock.arm(stop_check_, m.now() + STOP_CHECK_NS);
    schedule(m);
}

HeadlessFrontEnd::~HeadlessFrontEnd() {
    m_.clock.disarm(timed_key_);
    m_.clock.disarm(guard_);
    m_.clock.disarm(stop_check_);
}

bool HeadlessFrontEnd::script_used_up() const {
    return next_ >= script_.size() && !timed_key_.armed();
}

void HeadlessFrontEnd::schedule(Machine& m) {
    while (next_ < script_.size() && !timed_key_.armed()) {
        const ScriptItem& it = script_[next_];
        if (it.kind == ScriptItem::Kind::SHIFT) {
            if (!shift_from_script_) shift_before_ = m.bda(0x17) & 0x03;
            shift_from_script_ = true;
            m.keyboard->set_shift_flags(0x03);
            ++next_;
        } else if (it.kind == ScriptItem::Kind::AFTER) {
            long ms = it.after_ms;
            ++next_;
            // <Shift> may stand between the delay and its key.
            while (next_ < script_.size() && script_[next_].kind == ScriptItem::Kind::SHIFT) {
                if (!shift_from_script_) shift_before_ = m.bda(0x17) & 0x03;
                shift_from_script_ = true;
                m.keyboard->set_shift_flags(0x03);
                ++next_;
            }
            if (next_ < script_.size() && script_[next_].kind == ScriptItem::Kind::KEY) {
                timed_word_ = script_[next_].key;
                ++next_;
                m.clock.arm(timed_key_, m.now() + static_cast<Nanos>(ms) * NS_PER_MS);
            }
        } else {
            return;  // a plain key: it waits for the program to wait
        }
    }
}

void HeadlessFrontEnd::log_screen(Machine& m, const std::string& what, Nanos since) {
    if (!log_screens_) return;
    char head[64];
    std::snprintf(head, sizeof head, "--- t=%" PRId64 " ", since / NS_PER_MS);
    log_ += head;
    log_ += what;
    log_ += '\n';
    append_screen_text(m, &log_);
    if (log_file_ && log_.size() - log_written_ >= LOG_CHUNK) write_log();
}

void HeadlessFrontEnd::write_log() {
    std::fwrite(log_.data() + log_written_, 1, log_.size() - log_written_, log_file_);
    if (keep_log_) {
        log_written_ = log_.size();
    } else {
        log_.clear();  // its storage is used again for the next screens
        log_written_ = 0;
    }
}

void HeadlessFrontEnd::flush_log() {
    if (log_file_ && log_.size() > log_written_) write_log();
}

namespace {
// The first of `count` cells (code, attribute) whose code differs between `a` and `b`
// (`count` if none): four cells at a time while their codes are the same.
int first_changed_code(const std::uint8_t* a, const std::uint8_t* b, int count) {
    constexpr std::uint64_t CODES =  // the bytes at even addresses
        std::endian::native == std::endian::little ? 0x00FF00FF00FF00FFull : 0xFF00FF00FF00FF00ull;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + 2 * i, sizeof x);
        std::memcpy(&y, b + 2 * i, sizeof y);
        if ((x ^ y) & CODES) break;
    }
    while (i < count && a[2 * i] == b[2 * i]) ++i;
    return i;
}
}  // namespace

namespace {
// Each code page 437 character's text in UTF-8.
struct Utf8 {
    char bytes[4];
    std::uint8_t length;
};
const std::array<Utf8, 256>& utf8_of_codes() {
    static const auto TABLE = [] {
        std::array<Utf8, 256> t{};
        for (int code = 0; code < 256; ++code) {
            std::string text = utf8_encode(cp437_to_unicode(static_cast<std::uint8_t>(code)));
            t[code].length = static_cast<std::uint8_t>(text.size());
            text.copy(t[code].bytes, sizeof t[code].bytes);
        }
        return t;
    }();
    return TABLE;
}
}  // namespace

int HeadlessFrontEnd::closest_version(const RowHistory& h, std::uint32_t at, int columns, const std::uint8_t* cells,
                                      int shown, int* first, int* last) {
    int found = -1;
    int best_length = INT32_MAX;
    for (int k = 0; k < ROW_VERSIONS; ++k) {
        const LoggedRow& v = h.versions[h.order[k]];
        if (v.columns != columns || v.at != at) continue;
        const int f = first_changed_code(v.cells.data(), cells, shown);
        int l = shown - 1;
        if (f < shown)
            while (v.cells[2 * static_cast<std::size_t>(l)] == cells[2 * l]) --l;
        else
            l = f - 1;
        if (l - f < best_length) {
            best_length = l - f;
            found = k;
            *first = f;
            *last = l;
        }
    }
    return found;
}

void HeadlessFrontEnd::remake_span(LoggedRow& row, const std::uint8_t* cells, int first, int last) {
    const auto& table = utf8_of_codes();
    auto& offsets = row.offsets;
    const std::size_t from = offsets[static_cast<std::size_t>(first)];
    const std::size_t to = offsets[static_cast<std::size_t>(last) + 1];
    char middle[DUMP_COLUMNS * sizeof(Utf8::bytes)];
    std::size_t n = 0;
    for (int col = first; col <= last; ++col) {
        offsets[static_cast<std::size_t>(col)] = static_cast<std::uint16_t>(from + n);
        const std::uint8_t code = cells[2 * col];
        if (code >= 0x20 && code < 0x7F) {  // printable ASCII is its own text
            middle[n++] = static_cast<char>(code);
            continue;
        }
        const Utf8& u = table[code];
        std::memcpy(middle + n, u.bytes, sizeof u.bytes);
        n += u.length;
    }
    row.text.replace(from, to - from, middle, n);
    const int delta = static_cast<int>(n) - static_cast<int>(to - from);
    if (delta != 0)
        for (std::size_t col = static_cast<std::size_t>(last) + 1; col < offsets.size(); ++col)
            offsets[col] = static_cast<std::uint16_t>(offsets[col] + delta);
}

// The same text as screen_text_lines(), appended in place: a log holds thousands of
// screens, and building each cell's text as a string of its own was most of its cost.
void HeadlessFrontEnd::append_screen_text(const Machine& m, std::string* out) {
    const auto& table = utf8_of_codes();
    const int columns = video_columns(m);
    const std::uint32_t base = screen_base(m);
    const int shown = std::min(columns, DUMP_COLUMNS);
    static_assert(sizeof(LoggedRow::cells) == 2 * DUMP_COLUMNS);
    logged_rows_.resize(DUMP_ROWS);
    for (int row = 0; row < DUMP_ROWS; ++row) {
        RowHistory& h = logged_rows_[static_cast<std::size_t>(row)];
        const std::uint32_t at = base + static_cast<std::uint32_t>(row * columns) * 2;
        const std::size_t span = static_cast<std::size_t>(shown) * 2;
        // A row that does not wrap at the end of memory can be compared with what it was.
        const bool comparable = shown > 0 && std::uint64_t{at} + span <= MEMORY_BYTES;
        const std::uint8_t* cells = m.memory.data() + (comparable ? at : 0);
        if (comparable) {
            // As on the last screen, or as on one of the screens before it: its text as it was.
            int found = -1;
            for (int k = 0; k < ROW_VERSIONS && found < 0; ++k) {
                const LoggedRow& v = h.versions[h.order[k]];
                if (v.columns == columns && v.at == at && std::memcmp(v.cells.data(), cells, span) == 0) found = k;
            }
            // Otherwise the version logged longest ago becomes this one, made from the version
            // with the shortest run of changed characters: only the characters from the first
            // to the last that changed are made again, the text before and after them is
            // kept (a changed attribute alone changes no text).
            if (found < 0) {
                int first = 0, last = 0;
                found = closest_version(h, at, columns, cells, shown, &first, &last);
                if (found >= 0) {
                    LoggedRow& kept = h.versions[h.order[ROW_VERSIONS - 1]];
                    if (found != ROW_VERSIONS - 1) {
                        kept = h.versions[h.order[found]];
                        found = ROW_VERSIONS - 1;
                    }
                    if (first <= last) remake_span(kept, cells, first, last);
                    std::memcpy(kept.cells.data(), cells, span);
                }
            }
            if (found >= 0) {
                h.promote(found);
                out->append(h.versions[h.order[0]].text);
                continue;
            }
        }
        // Made in full, in place of the version logged longest ago.
        h.promote(ROW_VERSIONS - 1);
        LoggedRow& kept = h.versions[h.order[0]];
        char line[DUMP_COLUMNS * sizeof(Utf8::bytes) + 1];
        std::size_t n = 0;
        for (int col = 0; col < DUMP_COLUMNS; ++col) {
            // Beyond a narrow screen the dump shows blanks.
            std::uint8_t code = col >= columns
                ? 0x20
                : m.memory.read8(base + static_cast<std::uint32_t>(row * columns + col) * 2);
            const Utf8& u = table[code];
            kept.offsets[static_cast<std::size_t>(col)] = static_cast<std::uint16_t>(n);
            std::memcpy(line + n, u.bytes, sizeof u.bytes);
            n += u.length;
        }
        kept.offsets[DUMP_COLUMNS] = static_cast<std::uint16_t>(n);
        line[n++] = '\n';
        out->append(line, n);
        if (comparable) {
            kept.at = at;
            kept.columns = columns;
            std::memcpy(kept.cells.data(), cells, span);
            kept.text.assign(line, n);
        } else {
            kept.columns = 0;
        }
    }
}

void HeadlessFrontEnd::deliver_or_end(Machine& m) {
    if (timed_key_.armed()) {  // the next key is on its way: let time run to it
        m.spend(timed_key_.due() - m.now());
        return;
    }
    if (next_ < script_.size() && script_[next_].kind == ScriptItem::Kind::KEY) {
        m.keyboard->push(script_[next_].key);
        ++next_;
        return;
    }
    throw RunEnded{0};
}

void HeadlessFrontEnd::key_wanted(Machine& m) {
    testing_ = false;
    if (m.keyboard->empty()) {
        log_screen(m, "key", m.now());
        deliver_or_end(m);
    }
}

void HeadlessFrontEnd::key_tested(Machine& m) {
    // Most tests fall inside a run's first 50 ms: nothing to do, and kept to a few compares.
    if (testing_ && m.program_port_accesses == testing_ports_ && m.now() < testing_until_) return;
    key_test_run(m);
}

void HeadlessFrontEnd::key_test_run(Machine& m) {
    if (!testing_ || m.program_port_accesses != testing_ports_) {
        testing_ = true;
        test_wait_logged_ = false;
        testing_since_ = m.now();
        testing_until_ = testing_since_ + KEY_TEST_WAIT_NS;
        testing_ports_ = m.program_port_accesses;
        return;
    }
    if (m.now() < testing_until_) return;
    if (!test_wait_logged_) {  // the wait began with the first of these tests
        log_screen(m, "key", testing_since_);
        test_wait_logged_ = true;
    }
    if (timed_key_.armed()) return;  // it comes by itself while the program loops
    testing_ = false;
    deliver_or_end(m);
}

// A run of key tests with nothing else done changes nothing until its 50 ms have passed; past
// them, with the next key on its way by itself, nothing until that key comes (an event).
Nanos HeadlessFrontEnd::key_tests_quiet_until(Machine& m) {
    if (!testing_ || m.program_port_accesses != testing_ports_) return 0;
    if (m.now() < testing_until_) return testing_until_;
    return test_wait_logged_ && timed_key_.armed() ? INT64_MAX : 0;
}

void HeadlessFrontEnd::wait_started(Machine& m, Nanos ns) {
    if (ns >= LOGGED_WAIT_NS) {
        char what[48];
        std::snprintf(what, sizeof what, "wait %" PRId64, ns / NS_PER_MS);
        log_screen(m, what, m.now());
    }
}

void HeadlessFrontEnd::key_taken(Machine& m) {
    testing_ = false;
    if (shift_from_script_) {
        m.keyboard->set_shift_flags(shift_before_);
        shift_from_script_ = false;
    }
    m.clock.arm(guard_, m.now() + GUARD_NS);
    schedule(m);
}

}  // namespace pc
