/*
 * Queued keys feed WaitKey, while Sleep alone moves the time by which Tone measures each sound.
 */
#include "console/memory_backend.h"

namespace platform {

void MemoryBackend::AddChars(std::string_view chars) {
  for (char c : chars) keys_.push_back(Key::Char(static_cast<std::uint8_t>(c)));
}

Key MemoryBackend::WaitKey() {
  if (keys_.empty()) return Key::Break();
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void MemoryBackend::Tone(int hz) {
  // A tone is recorded only when the next call ends it; 0 is silence.
  if (tone_hz_ != 0) tones_.push_back({tone_hz_, now_ms_ - tone_since_});
  tone_hz_ = hz;
  tone_since_ = now_ms_;
}

void MemoryBackend::Sleep(int ms) {
  if (ms <= 0) return;
  now_ms_ += ms;
  clock_.Advance(ms);
}

}  // namespace platform
