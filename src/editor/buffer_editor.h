// The hex/character editor of the transfer buffer.
#pragma once

#include <cstdint>

#include "fdc/platform.h"

// Edits the first *size_ref bytes of `buffer` (the transfer area) until ESC or Alt-X; F2
// and F8 may change *size_ref (never above 32768). The screen is left as the editor drew it.
void buffer_editor(FarPtr buffer, std::uint16_t* size_ref);
// Back to a fresh run's editor: position, pending help window, unseeded random generator
// (a new run in the same process).
void buffer_editor_reset();
