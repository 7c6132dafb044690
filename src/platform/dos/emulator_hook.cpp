/*
 * Keeps the emulator claims of open descriptors, filed by descriptor number. Take asks share_ for
 * a claim and stores it only on success and when not empty; Release drops whatever is stored under
 * that number. The two factories at the end decide from the settings whether a hook exists at all.
 */
#include "platform/dos/emulator_hook.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace platform::dos {

std::uint16_t EmulatorHook::Take(int fd, const std::string& host_path, std::uint8_t open_mode,
                                 ClaimPurpose purpose) {
  if (purpose == ClaimPurpose::kMove) {
    EmulatorChange change;
    if (std::uint16_t code = share_.ClaimChange({ChangeTarget{host_path, fd}}, change)) {
      return code;
    }
    // A later move claim on the same descriptor replaces the stored one.
    if (!change.empty()) moves_[fd] = std::move(change);
    return 0;
  }
  EmulatorClaim claim;
  if (std::uint16_t code = share_.Claim(fd, host_path, open_mode, claim); code != 0) return code;
  // Nothing to keep when no emulator's lock was needed: the usual case costs no entry.
  if (!claim.empty()) opens_[fd] = std::move(claim);
  return 0;
}

void EmulatorHook::Release(int fd) {
  // A descriptor that stored nothing is simply not found, so Release needs no earlier Take.
  if (!opens_.empty()) opens_.erase(fd);
  if (!moves_.empty()) moves_.erase(fd);
}

std::unique_ptr<ClaimHook> MakeEmulatorHook(EmulatorSettings settings) {
  if (!settings.dosemu2 && !settings.dosbox_x) return nullptr;
  return std::make_unique<EmulatorHook>(std::move(settings));
}

std::unique_ptr<ClaimHook> EmulatorHookFromEnvironment() {
  EmulatorSettings settings;
  std::string message;
  // Failed settings do not stop the program: the message is dropped and the settings are filled in
  // here instead.
  if (!EmulatorSettingsFromEnvironment(settings, message)) {
    std::string bad;
    ParseShareSetting("", getuid(), settings, bad);
    if (const char* drives = std::getenv("DUSK_DRIVES"))
      settings.drive_roots = DriveRootsOf(drives);
  }
  return MakeEmulatorHook(std::move(settings));
}

}  // namespace platform::dos
