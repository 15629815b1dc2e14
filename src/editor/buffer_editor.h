// The hex/character editor of the transfer buffer.
#pragma once

#include <cstdint>

#include "fdc/platform.h"

void buffer_editor(FarPtr buffer, std::uint16_t* size_ref);
