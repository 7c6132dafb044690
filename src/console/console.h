#pragma once
// The PC text console: screen cells, cursor and its shape, TextAttr, keyboard, speaker and
// clock. Every operation acts on the model; the backend only shows it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/backend.h"
#include "console/clock.h"
#include "console/screen.h"

namespace platform {

// Told before every wait for a key: whatever the program found out about the world may be
// out of date once the person at the keyboard has had time to act.
class KeyWaitWatch {
 public:
  virtual void BeforeKeyWait() = 0;

 protected:
  ~KeyWaitWatch() = default;
};

class Console {
 public:
  Console(Backend& backend, Clock& clock);

  // Cursor and screen.
  int CursorX() const { return screen_.cursor_x; }
  int CursorY() const { return screen_.cursor_y; }
  void MoveCursor(int column, int row);
  void ClearScreen();
  void ClearToLineEnd();
  std::uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(std::uint8_t a) { attr_ = a; }
  // 0-15 a foreground without blink; 16 and up foreground n mod 16 with the blink bit.
  void SetForeground(int n) {
    int fg = n < 16 ? n : ((n & 15) | 0x80);
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (fg & 0xFF));
  }
  void SetBackground(int n) { attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((n & 7) << 4)); }
  // One character at the cursor (PC control codes 7, 8, 10, 13 act), then the Ctrl-Break
  // check. PutText and NewLine are one screen write each: one check after all of it.
  void PutChar(std::uint8_t ch) {
    PutCharUnchecked(ch);
    CheckBreak();
  }
  void PutText(std::string_view text);
  void NewLine();
  // PutChar without the check, for a writer that checks once after its whole text. Inline
  // for the common case: a character that neither acts nor ends the row.
  void PutCharUnchecked(std::uint8_t ch) {
    if (ch > 13 && screen_.cursor_x < kCols) {
      screen_.at(screen_.cursor_x++, screen_.cursor_y) = {ch, attr_};
      return;
    }
    PutCharSlow(ch);
  }
  // PutCharUnchecked for each of `chars` as long as they neither act nor reach the row's last
  // column; how many it wrote. One loop with the cursor and colour at hand.
  std::size_t PutPlain(std::string_view chars) {
    int x = screen_.cursor_x;
    Cell* row = &screen_.at(1, screen_.cursor_y);
    const std::uint8_t a = attr_;
    std::size_t k = 0;
    for (; k < chars.size() && x < kCols; ++k, ++x) {
      const auto ch = static_cast<std::uint8_t>(chars[k]);
      if (ch <= 13) break;
      row[x - 1] = {ch, a};
    }
    screen_.cursor_x = x;
    return k;
  }

  // Keyboard: a key without a character gives 0, then its scan code on the next call.
  std::uint8_t ReadKey();
  bool KeyPending() const { return pending_scan_.has_value(); }
  // `watch` (or nobody: null) is told before each wait for a key.
  void WatchKeyWaits(KeyWaitWatch* watch) { key_watch_ = watch; }

  // Clock, speaker, random.
  void DelayMs(int ms);
  // What a wait is for, said beside the screen (see Backend::ShowWait); empty: the wait is
  // over.
  void ShowWait(std::string_view text) { backend_.ShowWait(text); }
  void SoundHz(int hz);
  void SoundOff();
  std::uint32_t RandomBelow(std::uint32_t n);
  TimeOfDay TimeNow() { return clock_.Now(); }
  Date DateToday() { return clock_.Today(); }
  // Both from one reading, so that a stamp taken at midnight cannot mix two days.
  Moment DateAndTime() { return clock_.Read(); }
  // For measuring waits: a wall-clock step does not move it.
  std::int64_t SteadyMs() { return clock_.SteadyMs(); }

  // The cursor's scan lines in the character cell.
  void SetCursorShape(std::uint8_t start, std::uint8_t end);
  std::uint8_t CursorStart() const { return cursor_start_; }
  std::uint8_t CursorEnd() const { return cursor_end_; }

  // Presents the screen (before a wait, and at the end).
  void Present();
  // The program ends: the backend shows the final screen and restores the terminal.
  void Finish();
  const Screen& Model() const { return screen_; }
  Screen& Model() { return screen_; }

  // Ctrl-Break: if one is pending, "^C", a line end and exit code 255. Done after every
  // screen write and key read.
  void CheckBreak();

 private:
  [[noreturn]] void Break();
  void PutCharSlow(std::uint8_t ch);
  void LineFeed();
  void Scroll();

  Backend& backend_;
  Clock& clock_;
  Screen screen_;
  std::uint8_t attr_ = 0x07;
  std::optional<std::uint8_t> pending_scan_;
  std::uint32_t seed_ = 0;
  std::uint8_t cursor_start_ = 14, cursor_end_ = 15;
  bool breaking_ = false;
  KeyWaitWatch* key_watch_ = nullptr;
};

}  // namespace platform
