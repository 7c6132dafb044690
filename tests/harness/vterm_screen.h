#pragma once
// A terminal emulator (libvterm) to feed our output into and read back what a person would
// see: glyphs, colours, blink, the cursor and its look, bells and lines scrolled away.

#include <memory>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace testing_support {

struct VtermCell {
  char32_t ch = U' ';  // an erased cell reads as a blank
  int fg = -1;         // palette index, -1 for the terminal's default
  int bg = -1;
  bool blink = false;
  bool bold = false;
};

class VtermScreen {
 public:
  VtermScreen(int cols, int rows);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int cols, int rows);

  // col and row are 1-based, as on the PC.
  VtermCell At(int col, int row) const;
  // The glyphs of a row, as UTF-8, without trailing blanks.
  std::string RowText(int row) const;
  int CursorCol() const;
  int CursorRow() const;

  // What the settermprop hook last heard.
  bool cursor_visible = true;
  bool cursor_blink = false;
  int cursor_shape = 0;  // VTERM_PROP_CURSORSHAPE_*; 0 until set
  bool alt_screen = false;
  int bells = 0;
  int lines_scrolled_off = 0;  // lines pushed into the scrollback

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace testing_support
