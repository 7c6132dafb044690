#pragma once
// What a console needs from the world: somewhere to show the screen, keys, a bell.

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace platform {

// One decoded key press. Extended keys carry their DOS scan code; Break is Ctrl-C or SIGINT,
// or the end of scripted input.
struct Key {
  enum class Kind : std::uint8_t { Char, Extended, Break };
  Kind kind = Kind::Char;
  std::uint8_t code = 0;

  static constexpr Key Char(std::uint8_t c) { return {Kind::Char, c}; }
  static constexpr Key Extended(std::uint8_t scan) { return {Kind::Extended, scan}; }
  static constexpr Key Break() { return {Kind::Break, 0}; }
  bool operator==(const Key&) const = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the model. Called before every key wait and delay, and at the end; a backend may
  // compare with what it showed last and send only the difference.
  virtual void Present(const Screen& screen) = 0;
  // Blocks until a key arrives (the screen was presented just before).
  virtual Key WaitKey() = 0;
  // Drops keys typed ahead but not yet read.
  virtual void DiscardKeys() = 0;
  // True once an asynchronous Ctrl-Break (SIGINT) has arrived. Cheap: called after every write.
  virtual bool BreakRequested() = 0;
  // Speaker: hz > 0 turns a tone on, 0 turns it off.
  virtual void Tone(int hz) = 0;
  // Waits ms milliseconds in real or fake time; may throw ProgramEnd when a terminating signal
  // arrives meanwhile.
  virtual void Sleep(int ms) = 0;
  // The program is ending with this final screen: restore the terminal, leave the screen
  // readable.
  virtual void Finish(const Screen& screen) = 0;
  // Says what the program is waiting for outside the screen (a terminal's title), which the
  // PC's screen had no room for; empty puts back what was there. Nothing by default.
  virtual void ShowWait(std::string_view /*text*/) {}
};

}  // namespace platform
