#pragma once
// The retry watch for file operations on the game's files: a caller repeats a failing
// operation and asks after each attempt whether to stop. Past the deadline the failure is
// reported on the screen and in ERROR.LOG (in the current directory), and the program ends
// with exit code 0.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/str.h"
#include "console/console.h"
#include "policy/file_ops.h"

namespace policy {

using platform::Str255;

// "3:07 PM ON 11-05 " with colour codes; hours 0 to 12 keep AM.
Str255 TimeStamp(platform::Console& con);
// At least two digits: 7 gives 07.
Str255 TwoDigits(std::uint16_t n);

class Watchdog {
 public:
  explicit Watchdog(FileOps& files) : files_(files), con_(files.Rt().Con()) {}
  ~Watchdog() { EndWait(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The DOS name of the file the watched steps work on, for showing a wait beside the
  // screen (see HeldWait); empty: none is shown.
  void Watch(std::string_view name) { name_ = name; }

  // limit 0 starts the watch and returns false. Otherwise, with code 0: true (done). With
  // a failure: false (try again) until limit hundredths have passed since the start,
  // then the report, which does not return. A try-again after a failure first sleeps 10 ms
  // (DelayMs), so callers need no pause of their own and never spin.
  bool RetryWatch(std::int32_t limit, std::int32_t code, const Str255& label);

 private:
  [[noreturn]] void FatalReport(std::int32_t code, const Str255& label);
  void EndWait();

  FileOps& files_;
  platform::Console& con_;
  std::int64_t steady_start_ms_ = 0;
  std::string name_;
  bool shown_ = false;
};

}  // namespace policy
