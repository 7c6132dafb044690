#pragma once
// The three cursor looks (underline, block, hidden) as scan lines of the character cell. The
// cell height depends on the adapter and its font, so every call asks the video BIOS afresh:
// a mode or font change between two calls is followed.

#include <cstdint>

#include "platform/console/console.h"

namespace input {

enum class AdapterKind : int { MonoAdapter = 0, ColourAdapter = 1, EgaMono = 2, EgaColour = 3 };

// An EGA or later (VGA) BIOS answered the EGA information request.
bool EgaPresent(const platform::Console& con);
AdapterKind AdapterType(const platform::Console& con);
// Scan lines per character cell.
std::uint16_t CharHeight(const platform::Console& con);

// The cell's two bottom lines: insert mode, and the normal cursor at the program's end.
void CursorUnderline(platform::Console& con);
// From the cell's second line to its bottom: overwrite mode.
void CursorBlock(platform::Console& con);
// No cursor: whenever no field is open.
void CursorHide(platform::Console& con);

}  // namespace input
