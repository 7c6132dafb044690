#pragma once
// Turns the bytes a terminal sends into DOS keys. Fed one byte at a time so that any
// terminal's sequences can be tested from strings.

#include <cstdint>
#include <deque>
#include <string>

#include "platform/console/backend.h"

namespace platform {

class KeyDecoder {
 public:
  // Feeds one byte from the terminal. Complete keys are queued for Next().
  void Feed(std::uint8_t byte);
  // No more bytes are coming for now (the Esc timeout ran out, or input ended): whatever is
  // half-read is settled, a lone ESC becoming the Esc key.
  void Flush();
  // True while bytes of an unfinished sequence are held back.
  bool Partial() const;
  bool HasKey() const { return !keys_.empty(); }
  Key Next();  // the caller checks HasKey() first
  void Clear();

 private:
  std::deque<Key> keys_;
  std::string held_;  // bytes of an unfinished escape sequence or UTF-8 character
  // (the implementation may add state)
};

}  // namespace platform
