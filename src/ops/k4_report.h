// Identification report of a K4 diskette through the K4 resident driver.
#pragma once

#include <cstdint>

void k4_disk_report(int drive, std::int16_t* cylinder_ptr, std::int16_t* head_ptr, int rate);
int k4_driver_present();
