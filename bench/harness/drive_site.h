#pragma once
// A module site on one DOS drive of its own, for runs of the installer and of the floor
// program side by side: a temporary directory mapped as drive C: (DUSK_DRIVES), holding HOME
// (copies of both programs and the memo) and the game (ORBITS.DAT from orbits-sim, MAIL with
// planet 2's list). The game's names are upper case, so the DOS names in the memo are the
// host's names exactly, or all lower case, as on a Linux game directory: then the installer
// finds each one case-insensitively, and the floor (told --lower) takes them as they are.
// Each site names a dosemu2 lock root of its own; it exists only when asked for, as on a host
// where dosemu2 has run.

#include <string>

#include "harness/child.h"

namespace bench {

struct SiteShape {
  int records = 5;         // in ORBITS.DAT
  int depth = 1;           // directories from the drive's root to the game's, the game's included
  bool lock_root = false;  // the dosemu2 lock root made, 0755, with dosemu2's two groups
  // Where the lock root is made, in a directory of its own, when not in the site itself
  // (a tmpfs, say, as /tmp often is).
  std::string lock_root_in = {};
  bool lower = false;  // the game's names on the host in lower case
};

class DriveSite {
 public:
  DriveSite(const std::string& duskcfg, SiteShape shape);
  ~DriveSite();
  DriveSite(const DriveSite&) = delete;
  DriveSite& operator=(const DriveSite&) = delete;

  // The installer with these keys, started in HOME as a sysop starts it.
  ChildRun Duskcfg(std::string keys) const;
  // bench-floor with these arguments ("install", "--no-sync"), started the same way.
  ChildRun Floor(std::vector<std::string> args) const;

  // The line the installer writes for this site, and another module's.
  std::string ModuleLine() const;
  static std::string OtherLine();
  // `count` other modules' lines, each different.
  static std::string OtherLines(int count);
  // Planet 2's list, set before a run (and the file system then synced) and read after it.
  void SetList(const std::string& text) const;
  std::string List() const;

 private:
  std::vector<std::pair<std::string, std::string>> Env() const;

  std::string root_;   // drive C:
  std::string locks_;  // the dosemu2 lock root named to the programs
  std::string apart_;  // the directory holding it, where it is not in the site
  std::string game_;   // host path of the game's directory
  std::string list_;   // host path of planet 2's list
};

}  // namespace bench
