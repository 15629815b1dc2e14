// Placeholder: replaced by its owner.
#include "ops/recalibrate.h"

void recalibrate(int, int, int, int) {}
void seek(int, int, int, int) {}
