#include "input/text_field.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "console/scan_codes.h"
#include "input/cursor_shape.h"

namespace input {

namespace {
using platform::ascii::kBackspace;
using platform::ascii::kEsc;
constexpr char kEnter = platform::ascii::kCr;  // what the Enter key types
using namespace platform::scan;                // NOLINT: the extended keys by name
}  // namespace

void TrimRight(Str255& text) {
  while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= ' ') text.pop_back();
}

void PadTo(Str255& text, std::int32_t width) {
  if (width > static_cast<std::int32_t>(text.size()))
    text.append(static_cast<std::size_t>(width) - text.size(), ' ');
}

Fields::Field Fields::Open(int column, int row, int width, int background, int foreground,
                           const Str255& initial) {
  Field f;
  f.initial = initial;
  f.entry_background = static_cast<std::uint8_t>((con_.TextAttr() >> 4) & 7);
  // A field needs one cell to type into and cannot hold more than a text does.
  f.w = std::clamp(width, 1, static_cast<int>(Str255::kCapacity));
  f.text = initial;
  f.text.truncate(static_cast<std::size_t>(f.w));
  // Every screen write is a checked operation: an I/O code left pending is reported at the
  // field's first write, before it takes a single key.
  out_.WriteCoded(Str255());
  if (column > 0 && row > 0) con_.MoveCursor(column, row);
  f.c = con_.CursorX();
  f.r = con_.CursorY();
  if (background > 0) {
    con_.SetBackground(background);
    con_.SetForeground(foreground);
  }
  Redraw(f, f.c);
  ShowMode();
  return f;
}

void Fields::Redraw(const Field& f, int cursor_column) {
  con_.MoveCursor(f.c, f.r);
  // Plain while open: a colour code typed in shows as its two characters.
  con_.PutText(f.text);
  // The cell after the field is the field's too, and always blank.
  WriteBlanks(f.w - static_cast<int>(f.text.size()) + 1);
  con_.MoveCursor(cursor_column, f.r);
}

void Fields::ShowMode() {
  if (insert_mode)
    CursorUnderline(con_);
  else
    CursorBlock(con_);
}

void Fields::WriteBlanks(int n) {
  for (int i = 0; i < n; ++i) con_.PutChar(' ');
}

void Fields::Edit(Field& f) {
  bool first = true;
  for (;;) {
    // The cursor is the edit position. Kept within the text so that no key can reach outside
    // it, even if a misplaced field made the cursor wrap.
    int x = std::clamp(con_.CursorX(), f.c, f.c + static_cast<int>(f.text.size()));
    std::uint8_t key = con_.ReadKey();
    if (std::exchange(first, false) && key != 0 && key != kEnter && key != kEsc) {
      // The default is offered for replacing: the first key typed takes its place, and a
      // first Backspace simply clears it.
      f.text.clear();
      if (key != kBackspace) {
        f.text.push_back(static_cast<char>(key));
        PadTo(f.text, f.w);
      }
      Redraw(f, key == kBackspace ? f.c : f.c + 1);
      continue;
    }
    switch (key) {
      case kEnter: return;
      case kEsc: f.text = f.initial; return;
      case 0: HandleExtended(f, x, con_.ReadKey()); break;
      case kBackspace:
        if (x > f.c) {
          f.text.erase(static_cast<std::size_t>(x - f.c - 1));
          Redraw(f, x - 1);
        }
        break;
      default: EnterChar(f, x, static_cast<char>(key));
    }
  }
}

void Fields::HandleExtended(Field& f, int x, std::uint8_t scan) {
  int end = f.c + static_cast<int>(f.text.size());
  switch (scan) {
    case kDelete:
      if (x < end) {
        f.text.erase(static_cast<std::size_t>(x - f.c));
        Redraw(f, x);
      }
      break;
    case kInsert:
      insert_mode = !insert_mode;
      ShowMode();
      break;
    case kHome:
    case kPageUp: con_.MoveCursor(f.c, f.r); break;
    case kEnd:
    case kPageDown: con_.MoveCursor(end, f.r); break;
    case kLeft:
      if (x > f.c) con_.MoveCursor(x - 1, f.r);
      break;
    case kRight:
      if (x < end) con_.MoveCursor(x + 1, f.r);
      break;
    default: break;
  }
}

void Fields::EnterChar(Field& f, int x, char ch) {
  // From the cell after the field, typing lands in the last cell again.
  if (x >= f.c + f.w) x = f.c + f.w - 1;
  auto pos = static_cast<std::size_t>(x - f.c);
  if (insert_mode) {
    f.text.insert(pos, ch);
    f.text.truncate(static_cast<std::size_t>(f.w));
    Redraw(f, x + 1);
    return;
  }
  if (pos == f.text.size())
    f.text.push_back(ch);
  else
    f.text[pos] = ch;
  con_.MoveCursor(x, f.r);
  con_.PutChar(static_cast<std::uint8_t>(ch));
}

void Fields::BeginClose(const Field& f) {
  CursorHide(con_);
  con_.MoveCursor(f.c, f.r);
  // Back on the surrounding background; the foreground stays the field's.
  con_.SetBackground(f.entry_background);
}

Str255 Fields::EditText(int column, int row, int width, int background, int foreground,
                        const Str255& initial) {
  Field f = Open(column, row, width, background, foreground, initial);
  Edit(f);
  TrimRight(f.text);
  BeginClose(f);
  out_.WriteCoded(f.text);
  WriteBlanks(f.w - static_cast<int>(screen::StripCodes(f.text).size()) + 1);
  return f.text;
}

}  // namespace input
