// Finding flux readers among the system's serial ports: by the names udev gives them under
// /dev/serial/by-id/, and by their USB identity under /sys (vendor 1209h with product 4D69h,
// or the older shared test product 0001h with a serial number starting "GW").
#pragma once

#include <string>
#include <vector>

namespace pc {

// Device paths (/dev/ttyACM0, ...) of the readers found, each once, in name order. The
// roots are parameters so that the tests can give a tree of their own.
std::vector<std::string> gw_find_devices(const std::string& dev_root = "/dev",
                                         const std::string& sys_root = "/sys");

}  // namespace pc
