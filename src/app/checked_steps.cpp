#include "app/checked_steps.h"

#include "dosbase/io_codes.h"
#include "policy/held_wait.h"

namespace app {

namespace {

using platform::io_codes::kAccessDenied;

}  // namespace

std::uint16_t Steps::WhileHeld(const Str255& name, const std::function<std::uint16_t()>& op) {
  policy::HeldWait wait(rt.Con(), dos.Names(), name.view());
  for (;;) {
    const std::uint16_t code = op();
    // Only a file that is there to be held is waited for: a link or a device stays refused.
    if (code != kAccessDenied ||
        dos.Names().KindOf(name.view(), platform::LinkRule::kRefuse) !=
            platform::FileKind::kRegular ||
        wait.TimedOut()) {
      return code;
    }
    wait.Pause();
  }
}

void Steps::CheckClosing(platform::TextFileRecord& f, const platform::FailureRecord& failed) {
  const std::uint16_t code = io.Take();
  if (code == 0) return;
  if (f.mode != platform::TextMode::kClosed) dos.Texts().Close(f);
  io.Clear();
  rt.RuntimeError(code, failed);
}

}  // namespace app
