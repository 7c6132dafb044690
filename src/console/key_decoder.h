#pragma once
// Turns the bytes a terminal sends into DOS keys. Fed one byte at a time so that any
// terminal's sequences can be tested from strings.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/charset.h"

namespace platform {

class KeyDecoder {
 public:
  // With alt_keys, an ESC that arrives in the same read as a printable character is the Meta
  // (Alt) form of that key, as a terminal sends it; in a script every byte arrives at once,
  // so there ESC and a letter stay two keys. Typed characters past ASCII come in `charset`
  // (UTF-8 also for a plain ASCII terminal, which sends none of its own) and become their
  // code page 437 bytes.
  explicit KeyDecoder(bool alt_keys = false, Charset charset = Charset::Utf8)
      : alt_keys_(alt_keys), charset_(charset) {}

  // Feeds one byte from the terminal. Complete keys are queued for Next().
  void Feed(std::uint8_t byte);
  // Feeds the bytes of one read.
  void FeedRead(std::string_view bytes);
  // No more bytes are coming for now (the Esc timeout ran out, or input ended): whatever is
  // half-read is settled, a lone ESC becoming the Esc key.
  void Flush();
  // True while bytes of an unfinished sequence are held back.
  bool Partial() const;
  bool HasKey() const { return !keys_.empty(); }
  std::optional<Key> Next();  // nothing when no key is queued
  // A Ctrl-C is among the queued keys.
  bool BreakQueued() const { return breaks_ > 0; }
  void Clear();

 private:
  enum class State : std::uint8_t {
    kGround,
    kEsc,       // ESC seen
    kCsi,       // ESC [
    kCsiLinux,  // ESC [ [ (Linux console F1-F5)
    kSs3,       // ESC O
    kMouse,     // ESC [ M and its three report bytes
    kSkip,      // an overlong sequence, dropped up to its final byte
    kUtf8,      // lead byte of a multi-byte character seen
  };

  void Ground(std::uint8_t byte);
  void Utf8(std::uint8_t byte);
  void Csi(std::uint8_t byte);
  void Ss3(std::uint8_t byte);
  void Skip(std::uint8_t byte);
  void Hold(std::uint8_t byte);
  void CsiDone(std::uint8_t final_byte);
  void Ss3Done(std::uint8_t final_byte);
  void GiveBack();
  void Settle(std::optional<Key> key);
  void Reset();

  void Push(Key k);

  bool alt_keys_;
  Charset charset_;
  std::deque<Key> keys_;
  int breaks_ = 0;    // Break keys among keys_
  std::string held_;  // bytes of an unfinished escape sequence or UTF-8 character
  State state_ = State::kGround;
  int left_ = 0;            // UTF-8 continuation bytes or mouse report bytes still to come
  bool after_cr_ = false;   // the last byte was CR, so an LF now is the same Enter
  bool drop_held_ = false;  // Clear() came while bytes were held: their key was typed ahead
};

}  // namespace platform
