// A virtual PC for the disk-command tests: built from machine options, with the program's
// IRQ 6 handler in place, a transfer buffer, and a front end that types the keys a test
// gives it and keeps every screen the program waited on. A scripted controller can stand in
// for the real one where a test needs result bytes no medium produces.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fdc/platform.h"
#include "platform/machine/frontend.h"
#include "platform/machine/machine.h"
#include "platform/machine/options.h"
#include "platform/machine/ports.h"

namespace opstest {

// A screen the program left up while it waited: for a key ('k') or in a pause ('w').
struct Shot {
    char kind = 'k';
    pc::Nanos at = 0;
    std::vector<std::string> lines;
    bool has(const std::string& text) const;
    // Screen column (1-80) where `text` starts on row r, 0 when it is not there.
    int column(int r, const std::string& text) const;
    std::string row(int r) const { return lines.at(static_cast<std::size_t>(r - 1)); }
};

class KeyFrontEnd : public pc::FrontEnd {
public:
    std::deque<std::uint16_t> keys;  // key words: scan code << 8 | character
    std::vector<Shot> shots;
    // A key pressed at virtual time `timed_at` while the program works (-1: none).
    pc::Nanos timed_at = -1;
    // Waits of this length (the motor spin-up) leave no shot.
    pc::Nanos unrecorded_wait = 1000 * pc::NS_PER_MS;
    std::uint16_t timed_key = 0;
    void key_wanted(pc::Machine& m) override;
    void key_tested(pc::Machine& m) override;
    void wait_started(pc::Machine& m, pc::Nanos ns) override;

private:
    pc::Nanos run_start_ = -1, last_test_ = -1;
};

// Key words of the main characters used in dialogs.
constexpr std::uint16_t KEY_ENTER = 0x1C0D;
constexpr std::uint16_t KEY_ESC = 0x011B;
constexpr std::uint16_t KEY_SPACE = 0x3920;
constexpr std::uint16_t KEY_BKSP = 0x0E08;
std::uint16_t key_of(char c);

// The controller stand-in: records what the program writes and answers with the bytes a test
// queued. `silent` keeps RQM off so that nothing is ever taken or given.
class ScriptedFdc : public pc::PortDevice {
public:
    bool silent = false;
    bool silent_when_empty = false;  // RQM off once the queued results are read
    std::deque<std::uint8_t> results;  // result bytes waiting to be read
    int st3 = 0x20;                    // answered to SENSE DRIVE STATUS
    std::vector<std::uint8_t> sense_reply = {0x20, 0x00};  // to SENSE INTERRUPT STATUS
    std::vector<std::uint8_t> data_reply = {0x00, 0x00, 0x00, 0, 0, 1, 2};  // to data commands
    std::vector<std::uint8_t> written;  // every byte written to the data register
    bool wrote(const std::vector<std::uint8_t>& bytes) const;  // a run of them, in order
    std::string written_hex() const;
    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

private:
    std::vector<std::uint8_t> command_;
};

struct OpsMachine {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    KeyFrontEnd fe;
    FarPtr buffer{0x3000, 0};  // 32768 bytes at physical 30000h
    std::uint16_t buffer_size = 0;

    // Drive A: a 1.44 MB drive holding the built-in 1.44 MB diskette; English texts.
    static pc::MachineOptions default_options();
    explicit OpsMachine(const pc::MachineOptions& options = default_options());
    ~OpsMachine();
    void type(const std::string& keys);  // characters; '\n' is Enter, '\x1b' ESC
    void plug(ScriptedFdc& fdc);         // in place of the real controller
    std::vector<std::uint8_t> buffer_bytes(unsigned count) const;
    const Shot& last_shot() const { return fe.shots.back(); }
};

}  // namespace opstest
