#pragma once
// Which of the DOS emulators' sharing schemes to speak (the DUSK_SHARE setting), and how
// dosemu2 spells the drive roots of DUSK_DRIVES.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dosbase/dos_drives.h"

namespace platform::dos {

// Which schemes to speak, from the DUSK_SHARE setting.
struct EmulatorSettings {
  bool dosbox_x = true;
  bool dosemu2 = true;
  // dosemu2 lock roots; only those that exist are used.
  std::vector<std::string> dosemu2_roots;
  // Also the default root of the owner of each file a claim is for: dosemu2 keeps its locks
  // under the user it runs as, and the game's nodes run as the owner of the game's files.
  bool dosemu2_owner_roots = false;
  // The drive roots of DUSK_DRIVES: each as the host resolves it (where our paths start)
  // and as dosemu2 writes it (tidied, its links kept), so that our names for its files are
  // spelled as dosemu2 spells them.
  struct DriveRoot {
    std::string resolved;
    std::string written;
  };
  std::vector<DriveRoot> drive_roots;
  // The lock roots the start found absent, and when (as dosemu2_roots; empty: not looked
  // at): a claim soon after need not look again.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> roots_absent_at;
};

// The drive roots of a DUSK_DRIVES value ("C=/srv/dos/c;D=/srv/bbs"); entries that are not
// understood, or name no directory, are left out (the program's start refuses them).
std::vector<EmulatorSettings::DriveRoot> DriveRootsOf(std::string_view drives);
// The same for the value `drives` was parsed from, each root as `drives` resolved it (so
// no directory is looked up again).
std::vector<EmulatorSettings::DriveRoot> DriveRootsOf(std::string_view value,
                                                      const DriveMap& drives);

// A directory tidied as dosemu2 tidies a drive root: no empty, "." or ".." parts, no
// separator at the end; links are not followed.
std::string TidyRoot(std::string_view dir);

// The host path of a file as dosemu2 builds it: below the drive root that holds it, with
// that root as written.
std::string Dosemu2Path(const EmulatorSettings& settings, std::string_view host_path);

// The default dosemu2 lock root of a user: /tmp/dosemu2_<uid>.
std::string DefaultDosemu2Root(unsigned uid);

// DUSK_SHARE: empty (or unset) for both schemes with the default roots (this user's and
// each file owner's); otherwise a list separated by `,` of `dosemu2` (the default roots),
// `dosemu2=DIR` (a lock root, repeatable; then only the roots named), `dosbox-x`, or `none`
// alone. A scheme not named is off. Returns false with `bad` set to the entry that is not
// understood. `uid` is asked only where the default root is used.
bool ParseShareSetting(std::string_view text, unsigned (*uid)(), EmulatorSettings& out,
                       std::string& bad);

// The settings of a DUSK_SHARE value (empty when it is unset) for this user, with the drive
// roots of a DUSK_DRIVES value (none when it is unset). False with a message for the sysop
// when the share setting is not understood.
bool EmulatorSettingsOf(std::string_view share, const std::optional<std::string>& drives,
                        EmulatorSettings& out, std::string& message);

}  // namespace platform::dos
