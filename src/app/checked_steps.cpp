#include "app/checked_steps.h"

#include <limits>

#include "base/ascii.h"
#include "dos/io_codes.h"
#include "policy/held_wait.h"
#include "share/share_mode.h"

namespace app {

namespace {

using platform::ascii::kCtrlZ;
using platform::io_codes::kAccessDenied;
using platform::io_codes::kFileNotOpen;

}  // namespace

std::uint16_t Steps::WhileHeld(const Str255& name, const std::function<std::uint16_t()>& op) {
  policy::HeldWait wait(rt.Con(), dos, name.view());
  for (;;) {
    const std::uint16_t code = op();
    // Only a file that is there to be held is waited for: a link or a device stays refused.
    if (code != kAccessDenied ||
        dos.KindOf(name.view(), platform::LinkRule::kRefuse) != platform::FileKind::kRegular ||
        wait.TimedOut()) {
      return code;
    }
    wait.Pause();
  }
}

void Steps::CheckClosing(platform::TextFileRecord& f, const platform::FailureRecord& failed) {
  const std::uint16_t code = io.Take();
  if (code == 0) return;
  if (f.mode != platform::TextMode::kClosed) dos.Close(f);
  io.Clear();
  rt.RuntimeError(code, failed);
}

void Steps::AppendWhileHeld(const Str255& line, const Str255& path) {
  const std::uint16_t refused = WhileHeld(path, [&] {
    // The old last line gets its line end first (in the same write), so the two never run
    // together.
    const std::uint16_t code = files.AppendLine(line, path, true);
    // Refused before anything was written: tried again as a whole.
    if (code == kAccessDenied) io.Clear();
    return code;
  });
  // Held to the end: the list could not be opened, as AppendLine says of any refusal.
  if (refused == kAccessDenied) Pend(kFileNotOpen);
}

void Steps::CutAfterTextEnd(const Str255& path, std::uint64_t text_end) {
  if (text_end >= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return;
  const auto at = static_cast<std::int32_t>(text_end);
  // Opened as the append will open it, so that the game's programs may go on reading.
  platform::DosReply r;
  WhileHeld(path, [&] {
    share::SetShareMode(dos, share::ShareReadWrite);
    r = dos.OpenHandle(path.view(), dos.OpenMode());
    return r.error;
  });
  if (r.error != 0) {
    Pend(r.error);
    return;
  }
  const auto handle = static_cast<std::uint16_t>(r.value);
  char mark = 0;
  r = dos.SeekHandle(handle, at, 0);
  if (r.error == 0) r = dos.ReadHandle(handle, &mark, 1);
  // Still the Ctrl-Z that was read (the list may have changed since): the file then ends
  // just after it, where the append's own rule finds it.
  if (r.error == 0 && r.value == 1 && mark == kCtrlZ) r = dos.WriteHandle(handle, nullptr, 0);
  const std::uint16_t closed = dos.CloseHandle(handle);
  Pend(r.error != 0 ? r.error : closed);
}

}  // namespace app
