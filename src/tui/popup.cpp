// Placeholder: replaced by its owner.
#include "tui/popup.h"

void popup(int, int, int, int, int, int, int) {}
