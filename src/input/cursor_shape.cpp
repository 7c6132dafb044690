/*
 * Turns each cursor look into a pair of scan lines counted from 0 and passes it to the console;
 * the underline is 14 to 15.
 */
#include "input/cursor_shape.h"

#include <cstdint>

namespace input {

namespace {
constexpr std::uint8_t kCellLines = 16;
constexpr std::uint8_t kHiddenStart = 0x20;
}  // namespace

void CursorUnderline(platform::Console& con) {
  con.SetCursorShape(kCellLines - 2, kCellLines - 1);
}

void CursorBlock(platform::Console& con) {
  con.SetCursorShape(1, kCellLines - 1);
}

void CursorHide(platform::Console& con) {
  con.SetCursorShape(kHiddenStart, 0);
}

}  // namespace input
