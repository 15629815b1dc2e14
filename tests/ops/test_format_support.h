// Support of the format and K4 tests: a machine made current with a front end that types
// scripted keys and keeps the screen at every key wait; a tap on a range of ports; and a
// headless run of the whole program in a process of its own (its remembered dialog values
// start fresh, as at the first use in a run).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "fdc/platform.h"
#include "platform/board/board.h"
#include "platform/machine/frontend.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/ports.h"
#include "support/scratch.h"

namespace fmt_test {

using Screen = std::vector<std::string>;  // 25 rows of 80 character codes

inline Screen screen_now() {
    Screen s;
    std::uint16_t seg = con_screen_segment();
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int x = 0; x < 80; ++x) {
            std::uint8_t c = far_peek(FarPtr{seg, static_cast<std::uint16_t>((row * 80 + x) * 2)});
            line += static_cast<char>(c == 0 ? ' ' : c);
        }
        s.push_back(line);
    }
    return s;
}

// Types the keys of a script as the program waits for them; ends the run when they are used
// up. `shots` holds the screen at each wait, before the key is given.
class Keys : public pc::FrontEnd {
public:
    std::deque<std::uint16_t> script;
    std::vector<Screen> shots;
    void key_wanted(pc::Machine& m) override {
        shots.push_back(screen_now());
        if (script.empty()) throw pc::RunEnded{0};
        m.keyboard->push(script.front());
        script.pop_front();
    }
    // Key tests in a tight loop (each within 1 ms of the last) for 50 ms are a wait for a
    // key; a single test between other work is not.
    void key_tested(pc::Machine& m) override {
        pc::Nanos now = m.now();
        if (now - last_test_ > pc::NS_PER_MS) polling_since_ = now;
        last_test_ = now;
        if (now - polling_since_ >= 50 * pc::NS_PER_MS) {
            polling_since_ = now;
            key_wanted(m);
        }
    }
    void wait_started(pc::Machine&, pc::Nanos) override {}

private:
    pc::Nanos last_test_ = -pc::NS_PER_S, polling_since_ = 0;
};

constexpr std::uint16_t ENTER = 0x1C0D, ESC = 0x011B;

// Characters of `text` as key words; '\n' is Enter, '\x1b' ESC.
inline std::vector<std::uint16_t> typed(const std::string& text) {
    std::vector<std::uint16_t> k;
    for (char c : text)
        k.push_back(c == '\n' ? ENTER : c == '\x1b' ? ESC : static_cast<std::uint8_t>(c));
    return k;
}

inline pc::MachineOptions one_drive(const std::string& builtin = "1440", int type = 4) {
    pc::MachineOptions o;
    o.drive[0].fitted = true;
    o.drive[0].type = type;
    if (builtin == "none") {
        o.drive[0].medium.kind = pc::MediumSpec::Kind::NONE;
    } else if (builtin == "blank") {
        o.drive[0].medium.kind = pc::MediumSpec::Kind::BLANK;
    } else {
        o.drive[0].medium.kind = pc::MediumSpec::Kind::BUILTIN;
        o.drive[0].medium.builtin = builtin;
    }
    return o;
}

struct Board {
    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::MachineScope> scope;
    Keys keys;

    explicit Board(const pc::MachineOptions& o = one_drive()) {
        std::string error;
        m = pc::build_machine(o, &error);
        if (!m) throw std::runtime_error("machine not built: " + error);
        scope = std::make_unique<pc::MachineScope>(*m);
        m->front_end = &keys;
    }
    ~Board() {
        if (m) m->front_end = nullptr;
    }
    void type(const std::string& text) {
        for (std::uint16_t k : typed(text)) keys.script.push_back(k);
    }
    // Runs `f` until it returns or the keys run out; true when it returned.
    template <class F>
    bool run(F f) {
        try {
            f();
            return true;
        } catch (const pc::RunEnded&) {
            return false;
        }
    }
};

// Records every write to a range of ports on its way to the devices behind.
class PortWrites : public pc::PortDevice {
public:
    PortWrites(pc::Machine& m, std::uint16_t first, std::uint16_t last) : first_(first) {
        for (int p = first; p <= last; ++p) behind_.push_back(m.ports.device_at(static_cast<std::uint16_t>(p)));
        m.ports.map(first, last, this);
    }
    std::uint8_t read(std::uint16_t port) override {
        pc::PortDevice* d = behind_[port - first_];
        return d ? d->read(port) : 0xFF;
    }
    void write(std::uint16_t port, std::uint8_t value) override {
        log.emplace_back(port, value);
        if (pc::PortDevice* d = behind_[port - first_]) d->write(port, value);
    }
    std::vector<std::uint8_t> to(std::uint16_t port) const {
        std::vector<std::uint8_t> v;
        for (auto& [p, value] : log)
            if (p == port) v.push_back(value);
        return v;
    }
    std::vector<std::pair<std::uint16_t, std::uint8_t>> log;

private:
    std::uint16_t first_;
    std::vector<pc::PortDevice*> behind_;
};

// --- the whole program in a process of its own ----------------------------------------

struct Headless {
    int status = -1;
    std::string screen;  // --screen-out
    std::string log;     // --screen-log
    std::string err;     // standard error
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string temp_dir() {
    return scratch::case_dir("fmt");
}

// Runs DISKLENS_BINARY with `args` (machine options and the key script) and English texts
// unless the args choose a country.
inline Headless run_headless(std::vector<std::string> args, const std::string& dir = temp_dir()) {
    Headless h;
    std::string screen = dir + "/screen.txt", log = dir + "/log.txt", err = dir + "/err.txt";
    bool has_country = false;
    for (auto& a : args) has_country = has_country || a == "--country";
    std::vector<std::string> argv_s = {DISKLENS_BINARY, "--screen-out", screen, "--screen-log", log};
    if (!has_country) {
        argv_s.push_back("--country");
        argv_s.push_back("1");
    }
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (!std::freopen(err.c_str(), "w", stderr)) _exit(120);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(121);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    h.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    h.screen = slurp(screen);
    h.log = slurp(log);
    h.err = slurp(err);
    return h;
}

// The screens of a --screen-log text, in order (each 25 lines).
inline std::vector<std::string> log_screens(const std::string& log) {
    std::vector<std::string> screens;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("--- t=", 0) == 0) screens.emplace_back();
        else if (!screens.empty()) screens.back() += line + "\n";
    }
    return screens;
}

}  // namespace fmt_test
