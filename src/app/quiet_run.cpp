/*
 * Gives the commands a console that really sleeps but shows nothing except wait notices on stderr,
 * and a claim hook that turns away whatever is not an open for reading. QuietRun ties the console
 * to the steps; the hook is made separately by ReadOnlyClaims.
 */
#include "app/quiet_run.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"

namespace app {

namespace {

class ReadOnly final : public platform::dos::ClaimHook {
 public:
  explicit ReadOnly(std::unique_ptr<platform::dos::ClaimHook> next) : next_(std::move(next)) {}
  std::uint16_t Take(const platform::dos::ClaimTarget& target) override {
    // The mask leaves just the access bits of the mode to compare. A refused claim never reaches
    // next_.
    if (target.purpose != platform::dos::ClaimPurpose::kOpen ||
        (target.open_mode & platform::dos::kAccessMask) != platform::dos::kAccessRead)
      return platform::io_codes::kAccessDenied;
    return next_ ? next_->Take(target) : 0;
  }
  void Release(const platform::dos::ClaimTarget& target) override {
    if (next_) next_->Release(target);
  }

 private:
  std::unique_ptr<platform::dos::ClaimHook> next_;
};

}  // namespace

QuietRun::QuietRun(platform::Dos& dos, platform::IoStatus& io)
    : rt(con, io), files(dos, io, rt), steps{rt, dos, io, files} {
  dos.SetHostDevices(false);
}

void QuietBackend::Sleep(int ms) {
  // 1500 ms becomes 1 s and 500000000 ns.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep puts the time left back into ts, so a signal does not lengthen the wait.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void QuietBackend::ShowWait(std::string_view text) {
  if (text.empty()) return;
  std::string line(text);
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

std::unique_ptr<platform::dos::ClaimHook> ReadOnlyClaims(
    std::unique_ptr<platform::dos::ClaimHook> next) {
  return std::make_unique<ReadOnly>(std::move(next));
}

}  // namespace app
