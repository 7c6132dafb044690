#include "screen/ansi_capture.h"

#include "base/ascii.h"

namespace screen {

namespace {
using platform::ascii::kCr;
using platform::ascii::kEsc;
}  // namespace

void AnsiCapture::Take(std::uint8_t c) {
  if (esc_pending_ && c != '[') {
    // Not a sequence we know: the ESC shows as its glyph and the character after it is lost.
    esc_pending_ = seq_capturing_ = false;
    seq_buffer_.clear();
    interpreter_.EndBrightBlink();
    con_.PutChar(kEsc);
    return;
  }
  esc_pending_ = false;
  seq_buffer_.push_back(static_cast<char>(c));
  if (c == kCr) {
    // Given up unread; what was captured stays in the buffer.
    seq_capturing_ = false;
  } else if (IsSeqFinal(c)) {
    seq_capturing_ = false;
    interpreter_.InterpretSequence(seq_buffer_);
    seq_buffer_.clear();
  }
}

}  // namespace screen
