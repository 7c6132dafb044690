#pragma once
// The PC text console: screen cells, cursor, TextAttr, keyboard, speaker, clock and the
// few video BIOS answers the cursor shapes need. Every operation acts on the model; the
// backend only shows it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console/backend.h"
#include "platform/console/clock.h"
#include "platform/console/screen.h"

namespace platform {

// What the video BIOS and the equipment list answer. Default: VGA, colour, 16-line font.
struct VideoBios {
  bool ega = true;            // an EGA/VGA BIOS answers function 12h
  bool mono_display = false;  // BH of function 12h
  int initial_mode = 2;       // bits 4-5 of the equipment word; 3 = 80 x 25 monochrome
  int font_height = 16;       // CX of function 1130h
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
  void SetForeground(int n);
  void SetBackground(int n);
  void PutChar(std::uint8_t ch);
  void PutText(std::string_view text);
  void NewLine();

  // Keyboard: a key without a character gives 0, then its scan code on the next call.
  std::uint8_t ReadKey();
  bool KeyPending() const { return pending_scan_.has_value(); }

  // Clock, speaker, random.
  void DelayMs(int ms);
  void SoundHz(int hz);
  void SoundOff();
  std::uint32_t RandomBelow(std::uint32_t n);
  TimeOfDay TimeNow() { return clock_.Now(); }
  Date DateToday() { return clock_.Today(); }
  // Both from one reading, so that a stamp taken at midnight cannot mix two days.
  Moment DateAndTime() { return clock_.Read(); }

  // Video BIOS.
  VideoBios& Bios() { return bios_; }
  // Function 12h, BL = 10h: BX as it comes back (0x0010 untouched when no EGA answers).
  std::uint16_t EgaInfo() const;
  std::uint16_t EquipmentWord() const;
  int FontHeight() const { return bios_.font_height; }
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
  void LineFeed();
  void Scroll();

  Backend& backend_;
  Clock& clock_;
  Screen screen_;
  std::uint8_t attr_ = 0x07;
  std::optional<std::uint8_t> pending_scan_;
  std::uint32_t seed_ = 0;
  VideoBios bios_;
  std::uint8_t cursor_start_ = 14, cursor_end_ = 15;
  bool breaking_ = false;
};

}  // namespace platform
