#pragma once
// DOS drive letters and the host directories they stand for. By default C: is the host
// root and the only drive; a sysop whose game runs under a DOS emulator gives the same
// letters as the emulator, in DUSK_DRIVES ("C=/srv/dos/c;D=/srv/bbs"), so that every DOS
// path the program shows or writes is the one the game sees.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace platform::dos {

inline constexpr int kDriveCount = 26;

// The environment variable that maps drive letters to host directories.
inline constexpr const char* kDrivesVariable = "DUSK_DRIVES";

class DriveMap {
 public:
  // C: is the host root.
  static DriveMap Default();
  // "C=/srv/dos/c;D=/srv/bbs": a letter, '=', an existing host directory; entries apart by
  // ';'. Nothing, with `error` saying which entry is wrong and why, for anything else.
  static std::optional<DriveMap> Parse(std::string_view value, std::string& error);

  // The host directory of drive `letter` (either case), canonical, no trailing separator
  // but for "/"; empty when the letter is no drive.
  const std::string& Root(char letter) const;
  bool Has(char letter) const { return !Root(letter).empty(); }
  // The drive whose root holds `host_path` (the longest root wins), or 0.
  char DriveOf(std::string_view host_path) const;
  // The letters, as "C=/srv/dos/c;D=/srv/bbs", for messages.
  std::string Describe() const;

 private:
  std::array<std::string, kDriveCount> roots_;
};

// `host_path` lies in `root` or below it.
bool IsUnder(std::string_view host_path, std::string_view root);

}  // namespace platform::dos
