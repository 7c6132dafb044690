#include "emulators/emulator_hook.h"

#include <utility>

namespace platform::dos {

std::uint16_t EmulatorHook::Take(const ClaimTarget& target) {
  if (target.purpose == ClaimPurpose::kMove) {
    EmulatorChange change;
    const ChangeTarget t{target.host_path, target.readable_fd, target.high_bytes_clear};
    if (std::uint16_t code = share_.ClaimChange({t}, change)) return code;
    if (!change.empty()) moves_[target.fd] = std::move(change);
    return 0;
  }
  EmulatorClaim claim;
  // The open's own description: it has the access that DOSBox-X's lock for the mode needs.
  if (std::uint16_t code = share_.Claim(target.fd, target.host_path, target.open_mode, claim,
                                        target.high_bytes_clear)) {
    return code;
  }
  // Nothing to keep when no emulator's lock was needed: the usual case costs no entry.
  if (!claim.empty()) opens_[target.fd] = std::move(claim);
  return 0;
}

std::uint16_t EmulatorHook::Test(const ClaimTarget& target) {
  if (target.purpose == ClaimPurpose::kOpen) {
    if (const std::optional<std::uint16_t> seen =
            share_.Test(target.fd, target.host_path, target.open_mode, target.high_bytes_clear)) {
      return *seen;
    }
  }
  return ClaimHook::Test(target);
}

void EmulatorHook::Release(const ClaimTarget& target) {
  if (!opens_.empty()) opens_.erase(target.fd);
  if (!moves_.empty()) moves_.erase(target.fd);
}

std::unique_ptr<ClaimHook> MakeEmulatorHook(EmulatorSettings settings) {
  if (!settings.dosemu2 && !settings.dosbox_x) return nullptr;
  return std::make_unique<EmulatorHook>(std::move(settings));
}

}  // namespace platform::dos
