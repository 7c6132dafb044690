/*
 * Builds a scratch directory holding the installer in DUSK and a simulator-made game in GAME, and
 * starts the installer against it. The constructor does the setup, and a simulator run that ends
 * in error is recorded as a test failure while construction goes on. Run uses the copy in DUSK
 * with GAME as working directory; the memo and the permissions are changed separately, before a
 * run that needs them.
 */
#include "harness/game_site.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/ascii.h"
#include "dos/dos_names.h"

namespace testing_support {

GameSite::GameSite(const std::vector<std::string>& make_args) {
  dir.MakeDir("DUSK");
  dir.MakeDir("GAME/MAIL");
  std::filesystem::copy_file(BuiltProgram("duskcfg"), dir / "DUSK/duskcfg");
  std::vector<std::string> argv = {BuiltProgram("orbits-sim"), "make", dir / "GAME"};
  argv.insert(argv.end(), make_args.begin(), make_args.end());
  const ProcessResult r = RunProcess(argv, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

ProcessResult GameSite::Run(const std::vector<std::string>& args, const std::string& keys,
                            const RunOptions& options) const {
  std::vector<std::string> argv = {dir / "DUSK/duskcfg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, keys, dir / "GAME", options);
}

std::string GameSite::Dos(const std::string& relative) const {
  return platform::dos::DosStyle(dir / relative);
}

void GameSite::WriteMemo(int planet) const {
  const std::string game = platform::ascii::Upper(Dos("GAME") + "\\");
  dir.Write("DUSK/DUSKIGM.DAT", game + "\r\n" + std::to_string(planet) + "\r\n");
}

void GameSite::OpenToAll() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The recursive walk below does not visit its own starting directory, so that one is opened
  // here.
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add, ec);
  // increment sets ec anew, so a failed change on one entry does not end the walk, but a failed
  // step does.
  for (auto it = fs::recursive_directory_iterator(dir.path(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const bool is_dir = it->is_directory(ec);
    fs::permissions(it->path(),
                    is_dir ? fs::perms::all
                           : fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read | fs::perms::others_write |
                                 fs::perms::owner_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
  }
}

}  // namespace testing_support
