#pragma once
// Colour-coded text: a backtick and one code character set colours, clear the screen or
// end a line; everything else is written at the cursor.

#include <cstdint>

#include "base/str.h"
#include "console/console.h"
#include "runtime/runtime.h"
#include "screen/ansi_capture.h"

namespace screen {

using platform::Str255;

class CodedWriter {
 public:
  explicit CodedWriter(runtime::Runtime& rt) : rt_(rt), con_(rt.Con()), capture_(rt.Con()) {}

  void RenderCoded(const Str255& text);
  void WriteCoded(const Str255& text);
  void WriteCodedLine(const Str255& text);

  platform::Console& Con() { return con_; }
  // The escape sequence capture, for a look at its state.
  const AnsiCapture& Capture() const { return capture_; }

 private:
  // The code at i (a backtick) when it is not a foreground; returns the position of its last
  // character. By value, so the walk's position stays in a register.
  std::size_t ColourCode(const Str255& text, std::size_t i);

  runtime::Runtime& rt_;
  platform::Console& con_;
  AnsiCapture capture_;
};

// The characters of a coded text that show: colour codes dropped, all else kept.
Str255 StripCodes(const Str255& text);
// The text with the same run of blanks before and after it, for a field of `width`.
Str255 CenterText(const Str255& text, int width);

}  // namespace screen
