// Placeholder: replaced by its owner.
#include "ops/read_ids.h"

void read_ids(int, int, int, int) {}
