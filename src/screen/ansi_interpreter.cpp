#include "screen/ansi_interpreter.h"

#include <string_view>

#include "base/ascii.h"

namespace screen {

namespace {

using platform::kCols;
using platform::kRows;
using platform::Str255;

using platform::ascii::kShiftOut;

// The digit at position j (counted from 1) of seq, or -1. Nothing past the sequence is read,
// so a sequence cut short never picks up what an earlier, longer one left in the buffer.
int DigitAt(const Str255& seq, std::size_t j) {
  if (j < 1 || j > seq.size()) return -1;
  char c = seq[j - 1];
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

struct Count {
  int value;
  int digits;
};

// One or two digits at j make the count; no digit there counts as 1.
Count ReadCount(const Str255& seq, std::size_t j) {
  int first = DigitAt(seq, j);
  if (first < 0) return {1, 0};
  int second = DigitAt(seq, j + 1);
  if (second < 0) return {first, 1};
  return {first * 10 + second, 2};
}

}  // namespace

void AnsiInterpreter::InterpretSequence(const Str255& seq) {
  if (seq.empty()) return;
  const int x = con_.CursorX();
  const int y = con_.CursorY();
  switch (static_cast<std::uint8_t>(seq.back())) {
    case 'K':
    case 'k': con_.ClearToLineEnd(); break;
    case 's':
      state_.saved_col = x;
      state_.saved_row = y;
      break;
    case 'u': con_.MoveCursor(state_.saved_col, state_.saved_row); break;
    // Moves are not shortened to the edge: one that would leave the screen does nothing.
    case 'A':
      if (int n = ReadCount(seq, 2).value; y - n >= 1) con_.MoveCursor(x, y - n);
      break;
    case 'B':
      if (int n = ReadCount(seq, 2).value; y + n <= kRows) con_.MoveCursor(x, y + n);
      break;
    case 'C':
      if (int n = ReadCount(seq, 2).value; x + n <= kCols) con_.MoveCursor(x + n, y);
      break;
    case 'D':
      if (int n = ReadCount(seq, 2).value; x - n >= 1) con_.MoveCursor(x - n, y);
      break;
    case 'H':
    case 'f': CursorPosition(seq); break;
    // "J" takes colour parameters too; only its 2 clears, as in "m".
    case 'm':
    case 'J': ColourSequence(seq); break;
    case kShiftOut:
      con_.PutText(seq.view());
      con_.NewLine();
      break;
    default: break;
  }
}

void AnsiInterpreter::CursorPosition(const Str255& seq) {
  Count row = ReadCount(seq, 2);
  // The column starts one separator after the row's digits, whatever that separator is.
  std::size_t column_at = 3 + static_cast<std::size_t>(row.digits);
  int column = column_at < seq.size() ? ReadCount(seq, column_at).value : 1;
  con_.MoveCursor(column, row.value);
}

void AnsiInterpreter::ColourSequence(const Str255& seq) {
  std::size_t i = 2;
  do {
    if (int first = DigitAt(seq, i); first >= 0) {
      int p = first;
      ++i;
      if (int second = DigitAt(seq, i); second >= 0) p = p * 10 + second;
      ApplyAttribute(p);
    }
    ++i;
  } while (i < seq.size());

  AnsiState& s = state_;
  if (s.ansi_reset) {
    if (!s.ansi_fore) {
      s.ansi_last_fore = 7;
      if (!s.ansi_back) con_.SetBackground(0);
      SetAnsiForeground(s.ansi_last_fore, s.ansi_bright, s.ansi_blink);
    } else if (!s.ansi_back) {
      con_.SetBackground(0);
    }
  }
  // A sequence that set nothing shows the bright form of the last foreground; so does bright
  // without a foreground of its own, and that one drops the blink.
  if (!s.ansi_touched || (s.ansi_bright && !s.ansi_fore))
    con_.SetForeground(AnsiToPcBright[static_cast<std::size_t>(s.ansi_last_fore)]);
  s.ansi_reset = s.ansi_touched = s.ansi_fore = s.ansi_back = false;
}

void AnsiInterpreter::SetAnsiForeground(int k, bool bright, bool blink) {
  const auto& table = bright ? AnsiToPcBright : AnsiToPc;
  con_.SetForeground(table[static_cast<std::size_t>(k)] + (blink ? 128 : 0));
}

void AnsiInterpreter::ApplyAttribute(int p) {
  AnsiState& s = state_;
  if (p == 0) {
    // The colours change only after the last number, so "0;44" keeps its blue.
    s.ansi_touched = s.ansi_reset = true;
    s.ansi_blink = s.ansi_bright = false;
  } else if (p == 1) {
    s.ansi_bright = true;
  } else if (p == 2) {
    con_.ClearScreen();
    s.ansi_touched = true;
  } else if (p == 5) {
    s.ansi_blink = s.ansi_touched = true;
  } else if (p >= 30 && p <= 37) {
    s.ansi_touched = s.ansi_fore = true;
    s.ansi_last_fore = p - 30;
    SetAnsiForeground(s.ansi_last_fore, s.ansi_bright, s.ansi_blink);
  } else if (p >= 40 && p <= 47) {
    s.ansi_touched = s.ansi_back = true;
    con_.SetBackground(AnsiToPc[static_cast<std::size_t>(p - 40)]);
  }
}

}  // namespace screen
