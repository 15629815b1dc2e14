// Placeholder: replaced by its owner.
#include "tui/field.h"

int insert_mode = 1;
int edit_field(char*, int, int, int, int) { return 0; }
