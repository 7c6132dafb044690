#pragma once
// A backend for unit tests: keys come from a list, the screen is read back directly, tones
// are recorded with their durations in fake time. Running out of keys is Ctrl-Break.

#include <deque>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/clock.h"

namespace platform {

struct ToneRecord {
  int hz;
  long long ms;  // how long it sounded
  bool operator==(const ToneRecord&) const = default;
};

class MemoryBackend final : public Backend {
 public:
  explicit MemoryBackend(FakeClock& clock) : clock_(clock) {}

  void AddKey(Key k) { keys_.push_back(k); }
  void AddChars(std::string_view chars);  // each byte a key, as typed
  void AddExtended(std::uint8_t scan) { keys_.push_back(Key::Extended(scan)); }
  std::size_t KeysLeft() const { return keys_.size(); }
  void RequestBreak() { break_ = true; }

  const std::vector<ToneRecord>& Tones() const { return tones_; }
  int Presents() const { return presents_; }

  void Present(const Screen&) override { ++presents_; }
  Key WaitKey() override;
  void DiscardKeys() override { keys_.clear(); }
  bool BreakRequested() override { return break_; }
  void Tone(int hz) override;
  void Sleep(int ms) override;
  void Finish(const Screen&) override {}

 private:
  FakeClock& clock_;
  std::deque<Key> keys_;
  bool break_ = false;
  std::vector<ToneRecord> tones_;
  int tone_hz_ = 0;
  long long tone_since_ = 0;
  long long now_ms_ = 0;
  int presents_ = 0;
};

}  // namespace platform
