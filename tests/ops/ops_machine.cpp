// The test machine of the disk commands (see ops_machine.h).
#include "ops_machine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "fdc/fdc_channel.h"
#include "lang/text.h"
#include "platform/board/board.h"
#include "platform/console/console.h"
#include "platform/machine/keyboard.h"

namespace opstest {

// The match is made within one row at a time, so a text that wraps onto the next screen row is not
// found.
bool Shot::has(const std::string& text) const {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Rows count from 1, and `at` throws for a row the shot does not have. The byte offset of the
// match becomes a column by counting the characters before it: in "│ Ab" the text "Ab" starts at
// byte 4, behind two lead bytes, which gives column 3.
int Shot::column(int r, const std::string& text) const {
    const std::string& l = lines.at(static_cast<std::size_t>(r - 1));
    std::size_t at = l.find(text);
    if (at == std::string::npos) return 0;
    int col = 1;
    for (std::size_t i = 0; i < at; ++i)
        if ((static_cast<unsigned char>(l[i]) & 0xC0) != 0x80) ++col;  // UTF-8 lead bytes
    return col;
}

namespace {
Shot take_shot(pc::Machine& m, char kind) {
    Shot s;
    s.kind = kind;
    s.at = m.now();
    s.lines = pc::screen_text_lines(m);
    return s;
}
}  // namespace

// The shot is taken before the queue is looked at, so when the keys run out the last shot is the
// screen that was still waiting. Clearing both times makes the next key test start a new run.
void KeyFrontEnd::key_wanted(pc::Machine& m) {
    shots.push_back(take_shot(m, 'k'));
    if (keys.empty()) throw pc::RunEnded{0};
    m.keyboard->push(keys.front());
    keys.pop_front();
    run_start_ = last_test_ = -1;
}

// Key tests repeated in a tight loop for 50 ms are a wait for a key; a single test between
// other work (a read in progress) takes nothing.
void KeyFrontEnd::key_tested(pc::Machine& m) {
    pc::Nanos now = m.now();
    // The timed key goes in once, at the first test at or after its time, and that test does not
    // count towards a run.
    if (timed_at >= 0 && now >= timed_at) {
        m.keyboard->push(timed_key);
        timed_at = -1;
        return;
    }
    // A gap of more than 1 ms since the last test restarts the run, so the 50 ms below must be
    // filled with closely spaced tests.
    if (last_test_ < 0 || now - last_test_ > pc::NS_PER_MS) run_start_ = now;
    last_test_ = now;
    if (now - run_start_ >= 50 * pc::NS_PER_MS) key_wanted(m);
}

void KeyFrontEnd::wait_started(pc::Machine& m, pc::Nanos ns) {
    if (ns >= 100 * pc::NS_PER_MS && ns != unrecorded_wait) shots.push_back(take_shot(m, 'w'));
}

std::uint16_t key_of(char c) {
    if (c == '\n') return KEY_ENTER;
    if (c == '\x1b') return KEY_ESC;
    if (c == ' ') return KEY_SPACE;
    if (c == '\b') return KEY_BKSP;
    // The cast stops a negative char from spreading its sign into the scan code byte, which stays
    // 0 here.
    return static_cast<std::uint8_t>(c);
}

std::uint8_t ScriptedFdc::read(std::uint16_t port) {
    if (port == 0x3F4) {
        if (silent || (silent_when_empty && results.empty())) return 0x00;
        return results.empty() ? 0x80 : 0xD0;  // RQM, and DIO + busy while results wait
    }
    if (port == 0x3F5 && !silent && !results.empty()) {
        std::uint8_t v = results.front();
        results.pop_front();
        return v;
    }
    return 0xFF;
}

namespace {
// The mask drops the MT, MFM and SK flag bits, so 0x46 and 0xE6 both count as 0x06, nine bytes. An
// opcode not listed is complete after its first byte.
std::size_t command_length(std::uint8_t opcode) {
    switch (opcode & 0x1F) {
    case 0x03: case 0x0F: return 3;
    case 0x04: case 0x07: case 0x0A: return 2;
    case 0x08: return 1;
    case 0x0D: return 6;
    case 0x02: case 0x05: case 0x06: case 0x09: case 0x0C: return 9;
    default: return 1;
    }
}
}  // namespace

void ScriptedFdc::write(std::uint16_t port, std::uint8_t value) {
    // Bytes sent to other ports, or while `silent` is set, are neither recorded nor answered.
    if (port != 0x3F5 || silent) return;
    written.push_back(value);
    command_.push_back(value);
    if (command_.size() < command_length(command_[0])) return;
    if (command_[0] == 0x04) results.push_back(static_cast<std::uint8_t>(st3));
    if (command_[0] == 0x08) results.insert(results.end(), sense_reply.begin(), sense_reply.end());
    // Of the lengths above, this takes in the 6-byte and 9-byte commands. Shorter ones, apart from
    // 0x04 and 0x08, queue no result.
    if (command_.size() >= 6) results.insert(results.end(), data_reply.begin(), data_reply.end());
    command_.clear();
}

std::string ScriptedFdc::written_hex() const {
    std::string out;
    char b[4];
    for (std::uint8_t v : written) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    return out;
}

bool ScriptedFdc::wrote(const std::vector<std::uint8_t>& bytes) const {
    if (bytes.size() > written.size()) return false;
    for (std::size_t i = 0; i + bytes.size() <= written.size(); ++i)
        if (std::equal(bytes.begin(), bytes.end(), written.begin() + static_cast<long>(i)))
            return true;
    return false;
}

pc::MachineOptions OpsMachine::default_options() {
    pc::MachineOptions o;
    o.drive[0].fitted = true;
    o.drive[0].type = 4;
    o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
    o.drive[0].medium.builtin = "1440";
    return o;
}

OpsMachine::OpsMachine(const pc::MachineOptions& options) {
    std::string error;
    m = pc::build_machine(options, &error);
    if (!m) throw std::runtime_error("machine not built: " + error);
    scope = std::make_unique<pc::MachineScope>(*m);
    m->front_end = &fe;
    spanish = 0;
    // The program's own interrupt handler on IRQ 6, as the program installs it at start-up.
    Regs r;
    FarPtr handler = interrupt_routine_address(fdc_irq_handler);
    // DOS function 25h sets the vector named in AL to DS:DX; IRQ 6 arrives as interrupt 8 + 6 =
    // 0Eh.
    r.ax = 0x250E;
    r.ds = handler.seg;
    r.dx = handler.off;
    call_interrupt(0x21, r);
}

// Members are destroyed in reverse order, `fe` before `m`, so the machine must let go of its
// pointer to `fe` first.
OpsMachine::~OpsMachine() { m->front_end = nullptr; }

void OpsMachine::type(const std::string& keys) {
    for (char c : keys) fe.keys.push_back(key_of(c));
}

void OpsMachine::plug(ScriptedFdc& fdc) { m->ports.map(0x3F0, 0x3F7, &fdc); }

std::vector<std::uint8_t> OpsMachine::buffer_bytes(unsigned count) const {
    std::vector<std::uint8_t> out(count);
    far_read(out.data(), buffer, count);
    return out;
}

}  // namespace opstest
