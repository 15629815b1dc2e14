// Placeholder: replaced by its owner.
#include "ops/k4_report.h"

void k4_disk_report(int, std::int16_t*, std::int16_t*, int) {}
int k4_driver_present() { return 0; }
