#pragma once
// DOS names on a Linux file system: drive letters stand for host directories, `\` and `/`
// both separate, and each component is looked up without regard to case, the way a DOS
// program expects its upper-case names to find the files. DOS names are code page 437,
// host names UTF-8 (dos_spellings.h).

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dir_listings.h"
#include "dosbase/dos_drives.h"

namespace platform::dos {

struct HostName {
  std::uint16_t error = 0;  // 0, or the DOS code that refuses the name
  std::string path;         // absolute host path, no trailing separator but for "/"
  bool exists = false;      // the last component is there (otherwise it is new, as given)
  bool dir_form = false;    // the name ended with a separator: only a directory fits it
  bool device = false;      // NUL, CON, PRN, AUX, COMn, LPTn: `path` is /dev/null
  char drive = 0;           // the drive the name is on
  // The last component was not looked up (LeafLookup::kTentative): `path` is its exact
  // spelling, which may not be there; an open that fails on it looks the name up after all.
  bool tentative = false;
  // What the lookup's lstat found of the last component, when it took one and it is no
  // link: the caller about to look at it need not ask again.
  std::optional<struct stat> found;

  // The path to hand to the host: a trailing separator keeps the host's directory rules.
  std::string CallPath() const;
};

// Where names start: the drives, the current one, and each drive's current directory.
struct DriveState {
  DriveMap map = DriveMap::Default();
  char current = 'C';
  std::array<std::string, kDriveCount> cwd;  // host paths; empty: the drive's root

  const std::string& CwdOf(char letter) const;
  void SetCwd(char letter, std::string host_path);
};

// How the last component is found: looked up, or left to an open that tries its exact
// spelling first and looks it up only when that fails.
enum class LeafLookup { kLookUp, kTentative };

// A missing last component is not an error here (it may be about to be created); a missing
// directory on the way is 3, a letter that is no drive 15, a malformed name 3. Directories
// searched without case are read through `listings`.
HostName Resolve(std::string_view name, const DriveState& drives, DirListings& listings,
                 LeafLookup leaf = LeafLookup::kLookUp);

// The DOS spelling of `host_path` on drive `letter` ("C:\home\sysop", "C:\"), or on the
// drive whose root holds it. Empty when no drive holds it, or a name in it has no DOS
// spelling (a `\` in it, or a character code page 437 lacks).
std::string DosStyle(std::string_view host_path, const DriveMap& map, char letter);
std::string DosStyle(std::string_view host_path, const DriveMap& map);
std::string DosStyle(std::string_view host_path);  // with C: as the host root

// The stat of the host path `path`, asked in its directory where this process holds that
// for the operation under way (HeldDirectory), else by the path: 0, or -1 with errno.
int StatInHeld(const std::string& path, struct stat& st, bool follow_links);

// The name is nothing but a drive letter and its colon ("C:", "d:").
bool IsDriveOnly(std::string_view name);

}  // namespace platform::dos
