// What the BIOS drive types decide at start-up: each drive's first data rate, the DMA
// buffer size below which the memory manager is warned about, and whether drive 1 counts.
#pragma once

struct DriveStartup {
    int rate_code[2] = {0, 0};
    int dma_warning_kb = 7;
    int drive_count = 1;
};

// Asks the BIOS for both drive types (and drive 1's once more for the count).
DriveStartup drive_startup();
