#include "platform/machine/clock.h"
