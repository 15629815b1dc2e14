// The buffer editor's commands: help window, undo, new section, the zero, ramp and random
// fills, the new buffer size; and the block copy and the shift-register random generator
// they use.
#pragma once

#include <cstdint>

#include "editor/editor_state.h"
#include "fdc/platform.h"

// Undo copy of the buffer and its size, for one use of the editor. Taking it may fail (no
// memory, or an empty buffer): the editor then has no undo.
void undo_take(FarPtr buffer, std::uint16_t buffer_size);
bool undo_available();
void undo_release();
// F2: the buffer and its size as they were when the editor started.
void editor_undo(FarPtr buffer, std::uint16_t* size_ref, EditorState& s);

void editor_open_help();
void editor_close_help();

// Enter: jump to a section typed by the user.
void editor_new_section(EditorState& s, int line_count);
// F5, F6, F7: fill the buffer's whole lines with zeros, the ramp 00h-FFh, random bytes.
void editor_fill(FarPtr buffer, int key, int line_count);
// F8: a new buffer size, at most 32768, the grown part zeroed.
void editor_new_size(FarPtr buffer, std::uint16_t* size_ref, EditorState& s);

// `count` / 2 words from `source` to `destination`, ascending, then the odd last byte.
void block_copy(FarPtr source, FarPtr destination, std::uint16_t count);
// 0 to n - 1 from a 16-bit shift register seeded once from the BIOS tick count.
std::uint16_t random_below(std::uint16_t n);
// The generator back to its unseeded state (a new run in the same process).
void random_reset();
