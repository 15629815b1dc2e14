// The text report of a flux capture: the capture's own facts (sample clock, capture drive,
// what the reader noticed), then every track revolution by revolution with its speed, its
// flux and its IDs, and the anomalies the one track analysis finds.
#pragma once

#include <string>

#include "platform/media/disk.h"
#include "platform/report/track_analysis.h"

namespace pc {

// The per-track report of a flux disk (what --image-info prints after its first line).
std::string describe_flux_disk(const Disk& disk);
// The same from the disk's analysis (`disk` for the capture's own facts).
std::string flux_disk_text(const Disk& disk, const DiskAnalysis& analysis);

}  // namespace pc
