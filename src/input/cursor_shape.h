#pragma once
// The three cursor looks (underline, block, hidden) as scan lines of the character cell,
// which has the 16 lines of the VGA's font.

#include "console/console.h"

namespace input {

// The cell's two bottom lines: insert mode, and the normal cursor at the program's end.
void CursorUnderline(platform::Console& con);
// From the cell's second line to its bottom: overwrite mode.
void CursorBlock(platform::Console& con);
// No cursor: whenever no field is open.
void CursorHide(platform::Console& con);

}  // namespace input
