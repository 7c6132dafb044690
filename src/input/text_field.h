#pragma once
// The one-line field editors: a text field and its numeric twin. Both share the typing mode,
// which outlasts a call, so the next field opens in the mode the last one ended in.

#include <cstdint>

#include "base/str.h"
#include "screen/coded_writer.h"

namespace input {

using platform::Str255;

class Fields {
 public:
  explicit Fields(screen::CodedWriter& out) : out_(out), con_(out.Con()) {}

  // Edits `initial` in a field of `width` cells at column, row (or at the cursor unless both
  // are above 0), in the given colours when background is above 0. Enter keeps the edit, Esc
  // gives `initial` back whole; the result has no trailing blanks or control characters, and
  // the closing redraw shows its colour codes in effect.
  Str255 EditText(int column, int row, int width, int background, int foreground,
                  const Str255& initial);
  // The same field over the decimal text of `default_value`. A text of digits alone gives
  // its value (0 past 2^31 - 1), an emptied field 0, anything else the default.
  std::int32_t EditNumber(int column, int row, int width, int background, int foreground,
                          std::int32_t default_value);

  bool insert_mode = true;

 private:
  struct Field {
    int c = 1, r = 1, w = 1;
    std::uint8_t entry_background = 0;
    Str255 initial;  // whole, for Esc
    Str255 text;     // at most w characters while open
  };

  Field Open(int column, int row, int width, int background, int foreground, const Str255& initial);
  // Runs keys until Enter or Esc; Esc leaves the initial text in the field.
  void Edit(Field& f);
  void Redraw(const Field& f, int cursor_column);
  void ShowMode();
  void EnterChar(Field& f, int x, char ch);
  void HandleExtended(Field& f, int x, std::uint8_t scan);
  // Hides the cursor and puts it at the field's start on the entry background.
  void BeginClose(const Field& f);
  void WriteBlanks(int n);

  screen::CodedWriter& out_;
  platform::Console& con_;
};

// Drops trailing characters of code 32 and below.
void TrimRight(Str255& text);
// Appends blanks until the text is `width` long (at most 255).
void PadTo(Str255& text, std::int32_t width);

}  // namespace input
