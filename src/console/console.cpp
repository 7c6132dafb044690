#include "console/console.h"

#include "base/program_end.h"

namespace platform {

Console::Console(Backend& backend, Clock& clock) : backend_(backend), clock_(clock) {
  // As on the PC: start in the colours found under the cursor, without blink.
  attr_ = screen_.at(screen_.cursor_x, screen_.cursor_y).attr & 0x7F;
  // The PC starts with its underline cursor, and so does the terminal, from the first frame.
  SetCursorShape(cursor_start_, cursor_end_);
}

void Console::MoveCursor(int column, int row) {
  if (column < 1 || column > kCols || row < 1 || row > kRows) return;
  screen_.cursor_x = column;
  screen_.cursor_y = row;
}

void Console::ClearScreen() {
  screen_.cells.fill(Cell{' ', attr_});
  screen_.cursor_x = 1;
  screen_.cursor_y = 1;
  CheckBreak();
}

void Console::ClearToLineEnd() {
  for (int x = screen_.cursor_x; x <= kCols; ++x) screen_.at(x, screen_.cursor_y) = {' ', attr_};
  CheckBreak();
}

void Console::Scroll() {
  auto& c = screen_.cells;
  std::copy(c.begin() + kCols, c.end(), c.begin());
  std::fill(c.end() - kCols, c.end(), Cell{' ', attr_});
}

void Console::LineFeed() {
  if (screen_.cursor_y == kRows)
    Scroll();
  else
    ++screen_.cursor_y;
}

void Console::PutCharSlow(std::uint8_t ch) {
  switch (ch) {
    case 7:
      backend_.Tone(800);
      backend_.Tone(0);
      break;
    case 8:
      if (screen_.cursor_x > 1) --screen_.cursor_x;
      break;
    case 10: LineFeed(); break;
    case 13: screen_.cursor_x = 1; break;
    default:
      screen_.at(screen_.cursor_x, screen_.cursor_y) = {ch, attr_};
      if (++screen_.cursor_x > kCols) {
        screen_.cursor_x = 1;
        LineFeed();
      }
  }
}

void Console::PutText(std::string_view text) {
  for (char c : text) PutCharUnchecked(static_cast<std::uint8_t>(c));
  CheckBreak();
}

void Console::NewLine() {
  PutCharUnchecked(13);
  PutCharUnchecked(10);
  CheckBreak();
}

void Console::CheckBreak() {
  if (!breaking_ && backend_.BreakRequested()) Break();
}

void Console::Break() {
  breaking_ = true;
  backend_.DiscardKeys();
  pending_scan_.reset();
  PutText("^C");
  NewLine();
  throw ProgramEnd{255};
}

std::uint8_t Console::ReadKey() {
  if (pending_scan_) {
    std::uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    CheckBreak();
    return scan;
  }
  Present();
  if (key_watch_ != nullptr) key_watch_->BeforeKeyWait();
  Key k = backend_.WaitKey();
  if (k.kind == Key::Kind::Break) Break();
  CheckBreak();
  if (k.kind == Key::Kind::Extended) {
    pending_scan_ = k.code;
    return 0;
  }
  return k.code;
}

void Console::DelayMs(int ms) {
  Present();
  backend_.Sleep(ms);
  CheckBreak();
}

void Console::SoundHz(int hz) {
  // The PIT divisor is 16 bits: below 19 Hz it would overflow, and the BIOS does nothing.
  if (hz < 19) return;
  backend_.Tone(hz);
}

void Console::SoundOff() {
  backend_.Tone(0);
}

std::uint32_t Console::RandomBelow(std::uint32_t n) {
  seed_ = seed_ * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed_) * n) >> 32);
}

void Console::SetCursorShape(std::uint8_t start, std::uint8_t end) {
  cursor_start_ = start;
  cursor_end_ = end;
  // A few bottom lines read as an underline whatever the cell height; more is a block.
  if (start & 0x20)
    screen_.look = CursorLook::Hidden;
  else if (end < start || end - start + 1 > 3)
    screen_.look = CursorLook::Block;
  else
    screen_.look = CursorLook::Underline;
}

void Console::Present() {
  backend_.Present(screen_);
}

void Console::Finish() {
  backend_.Finish(screen_);
}

}  // namespace platform
