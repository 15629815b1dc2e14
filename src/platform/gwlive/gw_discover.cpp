// Finding flux readers; see gw_discover.h.
#include "platform/gwlive/gw_discover.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace pc {

namespace {

namespace fs = std::filesystem;

// A file that is absent or cannot be opened gives an empty string, so a device without a serial
// number simply fails the comparison.
std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The USB device a tty belongs to: the interface's parent folder holds idVendor.
bool usb_identity_is_reader(const fs::path& tty_dir) {
    std::error_code ec;
    fs::path dev = fs::canonical(tty_dir / "device", ec);
    if (ec) return false;
    // The resolved link leads to the interface, so the search climbs from there, three folders at
    // most. The first one with an idVendor decides, and folders further up are not asked.
    for (int up = 0; up < 3 && !dev.empty(); ++up, dev = dev.parent_path()) {
        if (!fs::exists(dev / "idVendor", ec)) continue;
        const std::string vid = lower(first_line(dev / "idVendor"));
        const std::string pid = lower(first_line(dev / "idProduct"));
        const std::string serial = first_line(dev / "serial");
        if (vid != "1209") return false;
        if (pid == "4d69") return true;
        // The product number is shared, so the serial number has to tell the reader apart.
        return pid == "0001" && serial.size() >= 2 && lower(serial.substr(0, 2)) == "gw";
    }
    return false;
}

}  // namespace

std::vector<std::string> gw_find_devices(const std::string& dev_root, const std::string& sys_root) {
    std::vector<std::string> found;
    std::error_code ec;
    // A reader normally turns up in both searches, and is kept once.
    auto add = [&](const std::string& path) {
        if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
    };
    const fs::path by_id = fs::path(dev_root) / "serial" / "by-id";
    // A folder that does not exist sets `ec` and skips the loop, which counts as nothing found.
    for (fs::directory_iterator it(by_id, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = lower(it->path().filename().string());
        if (name.find("greaseweazle") == std::string::npos && name.find("gw-compat") == std::string::npos) continue;
        const fs::path target = fs::canonical(it->path(), ec);
        if (ec) {
            // The loop's condition tests the same `ec`, so a dangling link would otherwise end the
            // search before the remaining names.
            ec.clear();
            continue;
        }
        // A tree given by the tests names devices under its own root.
        add((fs::path(dev_root) / target.filename()).string());
    }
    ec.clear();
    const fs::path ttys = fs::path(sys_root) / "class" / "tty";
    for (fs::directory_iterator it(ttys, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyACM", 0) != 0) continue;
        if (usb_identity_is_reader(it->path())) add((fs::path(dev_root) / name).string());
    }
    // The order is that of text: ttyACM10 comes before ttyACM2.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace pc
