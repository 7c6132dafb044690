#pragma once
// Capture of ANSI escape sequences inside coded texts. The coded writer calls it at four
// points of its walk; for now an ESC starts nothing and every character is written.

#include <cstdint>

#include "platform/console/console.h"

namespace screen {

class AnsiCapture {
 public:
  explicit AnsiCapture(platform::Console& console) : console_(console) {}

  // Start of every coded text.
  void Reset() {}
  // The clear-screen colour code.
  void OnClearCode() {}
  // An ESC in the text.
  void OnEsc() {}
  // An ordinary character: true when the capture takes it, so it is not written.
  bool Offer(std::uint8_t) { return false; }

 private:
  [[maybe_unused]] platform::Console& console_;
};

}  // namespace screen
