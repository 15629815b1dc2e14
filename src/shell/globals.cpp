// The state every screen reads for the whole run: the language and the warnings switch.
#include "shell/globals.h"

int spanish = 0;
int show_warnings = 1;
