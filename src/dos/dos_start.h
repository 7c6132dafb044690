#pragma once
// The Dos of this process: its drives from DUSK_DRIVES, and the emulators' schemes that
// DUSK_SHARE names, made here and handed to it as its claim hook.

#include <memory>
#include <optional>
#include <string>

#include "base/io_status.h"
#include "dos/dos.h"
#include "emulators/emulator_settings.h"

namespace platform {

// What this process's Dos is started with.
struct DosSettings {
  std::optional<std::string> drives;  // DUSK_DRIVES's value; none: C: is the host root
  dos::EmulatorSettings share;        // the emulators whose schemes it speaks
};

// The Dos of this process. Nothing, with `problem` saying why in a sentence for the user,
// when the drives are malformed or the working directory is gone, on no drive, or has no
// DOS name.
// The emulators' drive roots, where `settings.share` has none, come from the same parse
// of the drives, so each root is looked up once; `share_used`, when given, gets the
// emulator settings as the Dos took them.
std::unique_ptr<Dos> StartDos(IoStatus& io, const DosSettings& settings, std::string& problem,
                              dos::EmulatorSettings* share_used = nullptr);

}  // namespace platform
