// A headless run in a child process: the program keeps its own settings from one run to the
// next (the last sector read is the next one's default), so runs that are compared each
// start from a fresh program. What the child's run left (status, standard error, the screen
// log, the final screen) comes back through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/app/run.h"

namespace hostfdc_test {

struct ChildRun {
    int status = -1;
    std::string err, log, screen;
};

inline ChildRun run_in_child(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunResult r = run_disklens(args);
        std::string screen;
        for (const std::string& l : r.screen) screen += l + "\n";
        std::string out = std::to_string(r.status) + "\n";
        for (const std::string* s : {&r.err, &r.log, &screen}) out += std::to_string(s->size()) + "\n" + *s;
        for (std::size_t at = 0; at < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string in;
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) in.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ChildRun r;
    std::size_t at = in.find('\n');
    if (at == std::string::npos) return r;
    r.status = std::stoi(in.substr(0, at));
    ++at;
    for (std::string* s : {&r.err, &r.log, &r.screen}) {
        const std::size_t nl = in.find('\n', at);
        if (nl == std::string::npos) return r;
        const std::size_t len = std::stoul(in.substr(at, nl - at));
        *s = in.substr(nl + 1, len);
        at = nl + 1 + len;
    }
    return r;
}

}  // namespace hostfdc_test
