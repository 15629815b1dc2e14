// Placeholder: replaced by its owner.
#include "ops/format_track.h"

int special_format_options(FarPtr, int) { return 0; }
