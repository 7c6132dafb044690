#pragma once
// A sysop's machine in a scratch directory: the installer copied into the module's own
// directory (DUSK), a game made by the game simulator (GAME, with MAIL), and runs of the
// real installer from the game's directory.

#include <string>
#include <vector>

#include "harness/run_process.h"
#include "harness/scratch_dir.h"

namespace testing_support {

class GameSite {
 public:
  // `make_args` after "orbits-sim make GAME": the planet count and its options.
  explicit GameSite(const std::vector<std::string>& make_args = {"5"});

  // The installer with `args` and `keys` on stdin, started in GAME.
  ProcessResult Run(const std::vector<std::string>& args, const std::string& keys,
                    const RunOptions& options = {}) const;
  // The memo, pointing at the game and a planet.
  void WriteMemo(int planet) const;
  // Every directory and file opened to every user, so that an unprivileged run can work.
  void OpenToAll() const;

  std::string Host(const std::string& relative) const { return dir / relative; }
  std::string Dos(const std::string& relative) const;  // with C: as the host root

  ScratchDir dir;
};

}  // namespace testing_support
