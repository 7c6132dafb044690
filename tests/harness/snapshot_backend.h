#pragma once
// A backend that keeps every screen it is asked to show, over a MemoryBackend that supplies
// the keys and records the rest. The screen is shown before every key wait, so a test sees
// what stood there, cursor and cursor look included, while the program waited for each key.

#include <string>
#include <vector>

#include "base/io_status.h"
#include "console/backend.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/memory_backend.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

namespace testing_support {

class SnapshotBackend final : public platform::Backend {
 public:
  explicit SnapshotBackend(platform::MemoryBackend& inner) : inner_(inner) {}

  const std::vector<platform::Screen>& Shots() const { return shots_; }

  void Present(const platform::Screen& screen) override {
    shots_.push_back(screen);
    inner_.Present(screen);
  }
  platform::Key WaitKey() override { return inner_.WaitKey(); }
  void DiscardKeys() override { inner_.DiscardKeys(); }
  bool BreakRequested() override { return inner_.BreakRequested(); }
  void Tone(int hz) override { inner_.Tone(hz); }
  void Sleep(int ms) override { inner_.Sleep(ms); }
  void Finish(const platform::Screen& screen) override { inner_.Finish(screen); }

 private:
  platform::MemoryBackend& inner_;
  std::vector<platform::Screen> shots_;
};

// A fresh console whose every shown screen is kept.
struct SnapshotFixture {
  platform::FakeClock clock;
  platform::MemoryBackend keys{clock};
  SnapshotBackend shown{keys};
  platform::Console con{shown, clock};
  platform::IoStatus io;
  runtime::Runtime rt{con, io};
  screen::CodedWriter out{rt};

  const std::vector<platform::Screen>& Shots() const { return shown.Shots(); }
};

// The n characters from column x of row y, as stored (CP437 bytes).
inline std::string Cells(const platform::Screen& s, int x, int y, int n) {
  std::string out;
  for (int i = 0; i < n && x + i <= platform::kCols; ++i)
    out += static_cast<char>(s.at(x + i, y).ch);
  return out;
}

}  // namespace testing_support
