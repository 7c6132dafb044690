#include "input/cursor_shape.h"

namespace input {

namespace {
// BX as sent with the EGA information request; only an EGA BIOS changes it.
constexpr std::uint16_t kNoEgaAnswer = 0x0010;
// Bits 4-5 of the equipment word, the initial video mode: 3 is 80 x 25 monochrome.
constexpr int kMonoInitialMode = 3;
constexpr std::uint8_t kHiddenStart = 0x20;
}  // namespace

bool EgaPresent(const platform::Console& con) {
  return con.EgaInfo() != kNoEgaAnswer;
}

AdapterKind AdapterType(const platform::Console& con) {
  if (EgaPresent(con))
    return (con.EgaInfo() >> 8) == 0 ? AdapterKind::EgaColour : AdapterKind::EgaMono;
  int initial_mode = (con.EquipmentWord() >> 4) & 3;
  return initial_mode == kMonoInitialMode ? AdapterKind::MonoAdapter : AdapterKind::ColourAdapter;
}

std::uint16_t CharHeight(const platform::Console& con) {
  switch (AdapterType(con)) {
    case AdapterKind::ColourAdapter: return 8;
    case AdapterKind::MonoAdapter: return 14;
    default: return static_cast<std::uint16_t>(con.FontHeight());
  }
}

void CursorUnderline(platform::Console& con) {
  std::uint16_t h = CharHeight(con);
  con.SetCursorShape(static_cast<std::uint8_t>(h - 2), static_cast<std::uint8_t>(h - 1));
}

void CursorBlock(platform::Console& con) {
  std::uint16_t h = CharHeight(con);
  con.SetCursorShape(1, static_cast<std::uint8_t>(h - 1));
}

void CursorHide(platform::Console& con) {
  con.SetCursorShape(kHiddenStart, 0);
}

}  // namespace input
