// Placeholder until the K4 driver lands.
#include "platform/firmware/k4_driver.h"

namespace pc {
void install_k4_driver(Machine&) {}
}  // namespace pc
