#include "policy/held_wait.h"

#include <optional>

#include "policy/holder.h"

namespace policy {

std::string WaitText(const platform::DosNames& dos, std::string_view name) {
  // The last two names say which file of the game it is; the rest is in the screen's words.
  std::string shown(name);
  const std::size_t last = shown.find_last_of("\\/");
  if (last != std::string::npos && last > 0) {
    const std::size_t before = shown.find_last_of("\\/:", last - 1);
    shown = shown.substr(before == std::string::npos ? 0 : before + 1);
  }
  for (char& c : shown)
    if (c == '\\') c = '/';
  std::string text = "duskcfg: waiting for " + shown;
  const platform::dos::HostName h = dos.Resolve(name);
  const std::optional<Holder> holder = h.path.empty() ? std::nullopt : FindHolder(h.path);
  // Nobody seen: a program this user may not look into, or a refusal no one holds.
  if (!holder) return text + ", refused for now";
  text += ", held by ";
  if (!holder->name.empty()) text += holder->name + " ";
  return text + "(pid " + std::to_string(holder->pid) + ")";
}

void HeldWait::Pause() {
  if (!shown_) {
    shown_ = true;
    con_.ShowWait(WaitText(dos_, name_));
  }
  con_.DelayMs(kHeldPauseMs);
}

}  // namespace policy
