// The state the main loop reads for the whole run: the warnings switch.
#include "shell/globals.h"

int show_warnings = 1;
