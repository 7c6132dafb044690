#pragma once
// Capture of ANSI escape sequences inside coded texts. The coded writer calls it at four
// points of its walk: the start of a text, the clear-screen code, an ESC, and every ordinary
// character, which the capture may take instead of letting it be written.

#include <cstdint>
#include <string_view>

#include "base/str.h"
#include "console/console.h"
#include "screen/ansi_interpreter.h"

namespace screen {

class AnsiCapture {
 public:
  explicit AnsiCapture(platform::Console& console) : con_(console), interpreter_(console) {}

  // Start of every coded text.
  void Reset() {
    seq_capturing_ = esc_pending_ = false;
    seq_buffer_.clear();
    interpreter_.EndBrightBlink();
  }
  // The clear-screen colour code.
  void OnClearCode() { Reset(); }
  // An ESC in the text. The buffer is kept: what a carriage return cut short is read as
  // the front of the next sequence.
  void OnEsc() { seq_capturing_ = esc_pending_ = true; }
  // An ESC and, after it in the same text, a whole sequence: "[", characters that neither act
  // nor end it early, and the final character. The same as OnEsc and offering each of them,
  // in one step; `seq` runs from the "[" to the final character.
  void OnWholeSequence(std::string_view seq) {
    seq_capturing_ = esc_pending_ = false;
    seq_buffer_.append(seq);
    interpreter_.InterpretSequence(seq_buffer_);
    seq_buffer_.clear();
  }
  // An ordinary character: true when the capture takes it, so it is not written. Outside a
  // sequence this is one test, so plain text pays nothing for the capture.
  bool Offer(std::uint8_t c) {
    if (!seq_capturing_) return false;
    // Inside a sequence most characters are only kept: that much inline, the rest in Take.
    if (!esc_pending_ && c != 13 && !IsSeqFinal(c))
      seq_buffer_.push_back(static_cast<char>(c));
    else
      Take(c);
    return true;
  }

  bool SeqCapturing() const { return seq_capturing_; }
  bool EscPending() const { return esc_pending_; }
  const platform::Str255& SeqBuffer() const { return seq_buffer_; }
  const AnsiState& State() const { return interpreter_.State(); }

 private:
  void Take(std::uint8_t c);

  platform::Console& con_;
  bool seq_capturing_ = false;
  bool esc_pending_ = false;
  platform::Str255 seq_buffer_;
  AnsiInterpreter interpreter_;
};

}  // namespace screen
