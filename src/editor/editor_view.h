// The buffer editor's screen: the layout painted once when the editor starts, the data rows
// rewritten as character bytes straight into screen memory after every key, the status
// values and the cursor.
#pragma once

#include <cstdint>

#include "editor/editor_state.h"
#include "fdc/platform.h"

// Blue data area, black gap row, cyan command panel in its black frame.
void editor_paint_frame();
// The panel's texts; the undo line only when there is an undo copy.
void editor_paint_panel(bool undo_available);
// The colours of the 16 data rows; afterwards only their character bytes change.
void editor_paint_row_colours();
// Rewrites the character bytes of the data rows for the view starting at `top_line` and
// blanks the rows past the buffer's end. Returns the last row that shows a line.
int editor_draw_rows(FarPtr buffer, std::uint16_t buffer_size, int top_line);
// Section "n/m" and the buffer size in the panel.
void editor_draw_status(std::uint16_t buffer_size, int top_line);
// The cursor on the byte (and digit) under it, in the pane it is in.
void editor_place_cursor(const EditorState& s);
