// Placeholder: replaced by its owner.
#include "ops/results.h"

void show_results(int, int, int) {}
