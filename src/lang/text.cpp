// The language switch of the whole run.
#include "lang/text.h"

int spanish = 0;
