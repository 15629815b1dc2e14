// What the session's file-safety tests share: a folder of its own per case (open to the
// unprivileged user) holding a 1.44 MB image, runs of the binary in it as root or as nobody,
// and small looks at files (content, inode, mode, hidden temporary files).
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/scratch.h"

namespace scene {

inline const std::string BIN = DISKLENS_BINARY;
// FORMAT with every default answer: cylinder 0 of drive A: is rewritten at once.
inline const std::string FORMAT = "9<Enter><Enter><Enter><Enter><Enter><Enter><Esc>";
// A format cut short after the fifth sector: no sector image holds that track, HFE does.
inline const std::string CUT = "9<Enter><Enter><Enter><Enter><Enter>n<Enter>20<Enter>";

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

inline int sh(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

inline struct stat stat_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

inline bool same_inode(const std::string& a, const std::string& b) {
    const struct stat x = stat_of(a), y = stat_of(b);
    return x.st_ino != 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The names in `dir` that a save leaves only while it runs (hidden `.NAME.dltmp-XXXXXX`).
inline std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.find(".dltmp-") != std::string::npos) out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

// True when this process may mount a small tmpfs at `at` (the reason in `why` when not).
inline bool mount_tmpfs(const std::string& at, const std::string& size, std::string* why) {
    mkdir(at.c_str(), 0777);
    if (sh("mount -t tmpfs -o size=" + size + ",mode=0777 none '" + at + "' 2>/dev/null") == 0) return true;
    *why = "no tmpfs can be mounted here (a test of a full file system needs one)";
    return false;
}

// A folder of its own for each case, open to the unprivileged user, with a 1.44 MB image.
struct Scene {
    std::string dir;
    std::string original;
    std::vector<std::string> mounts;
    Scene() {
        dir = scratch::make("owner");
        chmod(dir.c_str(), 0777);
        sh("cd " + dir + " && " + BIN + " --save-a disk.img --keys ''");
        original = slurp(dir + "/disk.img");
    }
    ~Scene() {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) sh("umount '" + *it + "' 2>/dev/null");
        sh("chattr -R -i -a " + dir + " 2>/dev/null; chmod -R u+w " + dir + " 2>/dev/null; rm -rf " + dir);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    // A small tmpfs at `name` in the folder; false (and `why`) where none can be mounted.
    bool tmpfs(const std::string& name, const std::string& size, std::string* why) {
        if (!mount_tmpfs(at(name), size, why)) return false;
        mounts.push_back(at(name));
        return true;
    }
    // Runs the binary in the folder (as nobody when asked) with `args` as the shell reads
    // them, after the shell commands `prefix` and under the program `wrap`; its status,
    // standard error in `err`.
    int run(const std::string& args, bool nobody, std::string* err, const std::string& prefix = "",
            const std::string& wrap = "") const {
        std::string cmd = "cd " + dir + " && " + prefix + " export XDG_STATE_HOME=" + dir + "/state; " +
                          (nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") + "timeout 60 " +
                          wrap + " " + BIN + " " + args + " >/dev/null 2>" + dir + "/err.txt";
        int status = sh(cmd);
        *err = slurp(dir + "/err.txt");
        return status;
    }
    // The recovery files the runs of this scene left.
    std::vector<std::string> recovery_files() const {
        std::vector<std::string> out;
        const std::string folder = at("state/disklens");
        if (DIR* d = opendir(folder.c_str())) {
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.') out.push_back(folder + "/" + e->d_name);
            closedir(d);
        }
        return out;
    }
};

// The lines of `text`.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace scene
