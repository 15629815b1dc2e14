// The simulated flux reader (tests/support/gw_sim.py) run for a test: started on an image,
// told what to do through its standard input, stopped when the test is done with it.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/scratch.h"

namespace pc::gwtest {

inline const std::string SIM = std::string(DISKLENS_SOURCE_DIR) + "/tests/support/gw_sim.py";
// The reader's own host tools: beside the repository, or beside the folder of worktrees.
inline const std::string GW = [] {
    const std::string near = std::string(DISKLENS_SOURCE_DIR) + "/../shared/peers/gw";
    return ::access(near.c_str(), X_OK) == 0 ? near : std::string(DISKLENS_SOURCE_DIR) + "/../../shared/peers/gw";
}();

inline bool python_runs() {
    static const bool ok = std::system("/usr/bin/python3 -c 'import termios' >/dev/null 2>&1") == 0;
    return ok;
}

class SimRun {
public:
    SimRun() = default;
    SimRun(const SimRun&) = delete;
    SimRun& operator=(const SimRun&) = delete;
    ~SimRun() { stop(); }

    // Starts the simulator on `image` with its port linked at `link`; true once it serves.
    bool start(const std::string& image, const std::string& link, const std::vector<std::string>& extra = {}) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<std::string> a = {"/usr/bin/python3", SIM, image, link};
            a.insert(a.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& s : a) argv.push_back(s.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = ::fdopen(out[0], "r");
        link_ = link;
        return line().rfind("ready", 0) == 0;
    }
    // Sends one control line.
    void say(const std::string& s) {
        const std::string l = s + "\n";
        if (::write(to_, l.data(), l.size()) < 0) ADD_FAILURE() << "simulator gone";
    }
    std::string line() {
        char buf[512];
        if (!from_ || !std::fgets(buf, sizeof buf, from_)) return {};
        std::string s = buf;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // The simulator's counters, by name ("reads", "writes", "resets", "hold_us").
    long stat(const std::string& name) {
        say("stats");
        const std::string s = line();
        const std::size_t at = s.find(name + " ");
        return at == std::string::npos ? -1 : std::stol(s.substr(at + name.size() + 1));
    }
    void stop() {
        if (pid_ <= 0) return;
        if (to_ >= 0) ::close(to_);  // it ends when its input ends
        to_ = -1;
        int st = 0;
        for (int i = 0; i < 100 && ::waitpid(pid_, &st, WNOHANG) == 0; ++i) ::usleep(50000);
        if (::waitpid(pid_, &st, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &st, 0);
        }
        if (from_) std::fclose(from_);
        from_ = nullptr;
        pid_ = -1;
    }
    const std::string& link() const { return link_; }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
    std::string link_;
};

}  // namespace pc::gwtest
