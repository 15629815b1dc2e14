// Placeholder: replaced by its owner.
#include "ops/format_track.h"

void format_track(int, int, int, int, int) {}
