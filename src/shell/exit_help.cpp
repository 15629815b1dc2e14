// Placeholder: replaced by its owner.
#include "shell/exit_help.h"

int confirm_exit() { return 1; }
void show_help() {}
