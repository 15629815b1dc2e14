// Placeholder: replaced by its owner.
#include "tui/numtext.h"

const char* hex2_text(unsigned) { return "00"; }
const char* dec2_text(unsigned) { return "00"; }
const char* dec2_trim(unsigned) { return "0"; }
const char* dec3_text(unsigned) { return "  0"; }
const char* dec3_trim(unsigned) { return "0"; }
const char* dec5_text(unsigned) { return "    0"; }
const char* dec5_trim(unsigned) { return "0"; }
