// Placeholder: replaced by its owner.
#include "shell/screen_state.h"

int screen_state(int) { return 0; }
