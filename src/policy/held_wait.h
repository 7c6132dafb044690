#pragma once
// Waiting for a file another program holds: how long and how often, named once for every
// wait of the dialogues, the commands and the list, and the wait shown while it lasts
// (beside the screen: the terminal's title, a command's line on stderr). The screen itself
// shows nothing of it, as on DOS.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dos/dos_parts.h"
#include "share/timeout.h"

namespace policy {

// A list, the memo or the chosen planet's record: tried again this often, for this long.
inline constexpr int kHeldPauseMs = 500;
inline constexpr std::int16_t kHeldWaitSeconds = 10;
// The pass over ORBITS.DAT: 3 seconds, in the hundredths the retry watch counts.
inline constexpr std::int32_t kPassWaitHundredths = 300;

// "duskcfg: waiting for MAIL/IGM3.DAT, held by dosbox (pid 1234)": the file by its last two
// names, and the program that has it open where that can be seen.
std::string WaitText(const platform::DosNames& dos, std::string_view name);

// One wait for `name`, from its construction: Pause between tries, until TimedOut. The
// first pause shows the wait; the end of the scope takes it away.
class HeldWait {
 public:
  HeldWait(platform::Console& con, const platform::DosNames& dos, std::string_view name,
           std::int16_t seconds = kHeldWaitSeconds)
      : con_(con), dos_(dos), name_(name), seconds_(seconds), start_(share::StartWait(con)) {}
  ~HeldWait() {
    if (shown_) con_.ShowWait({});
  }
  HeldWait(const HeldWait&) = delete;
  HeldWait& operator=(const HeldWait&) = delete;

  bool TimedOut() { return share::TimedOut(con_, start_, seconds_); }
  void Pause();

 private:
  platform::Console& con_;
  const platform::DosNames& dos_;
  std::string name_;
  std::int16_t seconds_;
  share::WaitStart start_;
  bool shown_ = false;
};

}  // namespace policy
