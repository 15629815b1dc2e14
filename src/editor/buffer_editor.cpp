// Placeholder: replaced by its owner.
#include "editor/buffer_editor.h"

void buffer_editor(FarPtr, std::uint16_t*) {}
