#pragma once
// Carries out one captured ANSI sequence: cursor moves, saving and restoring the cursor,
// clearing to the line end, and colours. Only one or two digits make a number, and a move
// that would leave the screen does nothing, as in the ANSI drivers sysops wrote their texts
// for.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/str.h"
#include "console/console.h"

namespace screen {

// The PC colour of each ANSI colour index (black, red, green, yellow, blue, magenta, cyan,
// white), plain and bright: the PC counts blue-green-red from bit 0, ANSI red-green-blue.
inline constexpr std::array<int, 8> AnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr std::array<int, 8> AnsiToPcBright = {8, 12, 10, 14, 9, 13, 11, 15};

// The characters that complete a sequence; character 14 is among them. Inline: the capture
// asks it for every character of a sequence.
inline constexpr std::array<bool, 256> SeqFinals = [] {
  std::array<bool, 256> finals{};
  for (char c : std::string_view("ABCDHJKfkmsu")) finals[static_cast<std::uint8_t>(c)] = true;
  finals[14] = true;
  return finals;
}();
inline bool IsSeqFinal(std::uint8_t c) {
  return SeqFinals[c];
}

// What the colour parameters remember. Bright and blink last for one coded text, the next
// four for one colour sequence, the last foreground and the saved place for the whole run.
struct AnsiState {
  bool ansi_bright = false;   // parameter 1 seen
  bool ansi_blink = false;    // parameter 5 seen
  bool ansi_reset = false;    // parameter 0 seen in this sequence
  bool ansi_touched = false;  // a parameter with a colour action seen in this sequence
  bool ansi_fore = false;     // a foreground 30-37 seen in this sequence
  bool ansi_back = false;     // a background 40-47 seen in this sequence
  int ansi_last_fore = 0;     // ANSI index of the last foreground, 7 after a reset
  int saved_col = 0;          // 0, 0 until the first save: restoring then leaves the cursor
  int saved_row = 0;

  bool operator==(const AnsiState&) const = default;
};

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(platform::Console& console) : con_(console) {}

  // seq starts with "[" and ends with its final character.
  void InterpretSequence(const platform::Str255& seq);
  // One number of a colour sequence.
  void ApplyAttribute(int p);
  // The end of a text's bright and blink: a new text, the clear code, a dropped escape.
  void EndBrightBlink() { state_.ansi_bright = state_.ansi_blink = false; }

  const AnsiState& State() const { return state_; }

 private:
  void ColourSequence(const platform::Str255& seq);
  void CursorPosition(const platform::Str255& seq);
  // A foreground in the bright and blink forms that are on.
  void SetAnsiForeground(int k, bool bright, bool blink);

  platform::Console& con_;
  AnsiState state_;
};

}  // namespace screen
