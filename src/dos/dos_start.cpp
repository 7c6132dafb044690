#include "dos/dos_start.h"

#include <utility>

#include "dosbase/dos_drives.h"
#include "emulators/emulator_hook.h"

namespace platform {

// The emulators' schemes are spoken unless DUSK_SHARE turns them off: a sysop whose game
// runs under one should not have to know.
std::unique_ptr<Dos> StartDos(IoStatus& io, const DosSettings& settings, std::string& problem,
                              dos::EmulatorSettings* share_used) {
  dos::DriveMap drives = dos::DriveMap::Default();
  dos::EmulatorSettings share = settings.share;
  if (settings.drives) {
    std::string error;
    std::optional<dos::DriveMap> parsed = dos::DriveMap::Parse(*settings.drives, error);
    if (!parsed) {
      problem = std::string(dos::kDrivesVariable) + ": " + error;
      return nullptr;
    }
    drives = std::move(*parsed);
    if (share.drive_roots.empty()) share.drive_roots = dos::DriveRootsOf(*settings.drives, drives);
  }
  if (share_used != nullptr) *share_used = share;
  auto dos = std::make_unique<Dos>(io, std::move(drives), dos::MakeEmulatorHook(share));
  if (!dos->Names().StartUpProblem().empty()) {
    problem = dos->Names().StartUpProblem();
    return nullptr;
  }
  return dos;
}

}  // namespace platform
