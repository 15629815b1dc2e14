// Scratch folders for the tests, made under $TMPDIR (or /tmp when it is unset) and removed
// when they are done with: a case's folder at the end of that case, a folder the whole test
// program shares at its end. A folder whose case failed (for a shared folder: any case) is
// kept for the diagnosis and its path printed. Only the process that made a folder removes
// it: forked children that end through exit() leave their parent's folders alone.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace scratch {

// Where scratch folders go: $TMPDIR when it names a folder, else /tmp.
inline std::string root() {
    const char* t = std::getenv("TMPDIR");
    std::error_code ec;
    if (t && *t && std::filesystem::is_directory(t, ec)) return t;
    return "/tmp";
}

// A new empty folder root()/disklens-TAG-XXXXXX that nobody removes on its own.
inline std::string make(const std::string& tag) {
    std::string path = root() + "/disklens-" + tag + "-XXXXXX";
    if (!mkdtemp(path.data())) throw std::runtime_error("cannot make a scratch folder in " + root());
    return path;
}

// Removes a folder and everything in it, also folders a case left without write permission.
inline void remove(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ec) return;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(dir.c_str(), 0700);
    fs::remove_all(dir, ec);
}

// Listens to the test run and removes the folders as their cases end; owned by googletest.
class Registry : public ::testing::EmptyTestEventListener {
  public:
    static Registry& get() {
        static Registry* const r = [] {
            auto* made = new Registry;
            ::testing::UnitTest::GetInstance()->listeners().Append(made);
            return made;
        }();
        return *r;
    }

    std::string for_case(const std::string& tag) {
        if (!::testing::UnitTest::GetInstance()->current_test_info()) return for_process(tag);
        std::string dir = make(tag);
        std::lock_guard<std::mutex> hold(lock_);
        case_dirs_.push_back(dir);
        return dir;
    }

    std::string for_process(const std::string& tag) {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = process_dirs_.find(tag);
        if (found != process_dirs_.end()) return found->second;
        std::string dir = make(tag);
        process_dirs_[tag] = dir;
        return dir;
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        std::vector<std::string> dirs;
        {
            std::lock_guard<std::mutex> hold(lock_);
            dirs.swap(case_dirs_);
        }
        release(dirs, info.result() && info.result()->Failed(),
                std::string(info.test_suite_name()) + "." + info.name());
    }

    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::vector<std::string> dirs;
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (const auto& [tag, dir] : process_dirs_) dirs.push_back(dir);
            process_dirs_.clear();
        }
        release(dirs, unit.Failed(), "a failed test");
    }

  private:
    void release(const std::vector<std::string>& dirs, bool failed, const std::string& why) const {
        if (getpid() != owner_) return;
        for (const std::string& dir : dirs) {
            if (failed) std::fprintf(stderr, "scratch folder kept for %s: %s\n", why.c_str(), dir.c_str());
            else remove(dir);
        }
    }

    const pid_t owner_ = getpid();
    std::mutex lock_;
    std::vector<std::string> case_dirs_;
    std::map<std::string, std::string> process_dirs_;
};

// A new folder for the running case, removed when the case ends (kept when it failed). Made
// outside a case (a suite's set-up, a static), it is the program's folder for that tag.
inline std::string case_dir(const std::string& tag) { return Registry::get().for_case(tag); }

// The one folder of `tag` the whole test program shares, removed after its last case (kept
// when any case failed).
inline std::string process_dir(const std::string& tag) { return Registry::get().for_process(tag); }

}  // namespace scratch
