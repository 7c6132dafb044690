#pragma once
// A game on disk for whole-process runs: a temporary directory with the installer's home
// (HOME, holding a copy of duskcfg, so its memo file lands there) and a game (GAME, made by
// orbits-sim), and a stand-in game program that holds a file open meanwhile.

#include <sys/types.h>

#include <string>

namespace bench {

class TempGame {
 public:
  // `duskcfg` is the program to copy; the memo is written by a first run that types the
  // game's directory, so later runs only confirm it.
  explicit TempGame(const std::string& duskcfg);
  ~TempGame();
  TempGame(const TempGame&) = delete;
  TempGame& operator=(const TempGame&) = delete;

  std::string Home() const { return root_ + "/HOME"; }
  std::string Game() const { return root_ + "/GAME"; }
  std::string Program() const { return Home() + "/duskcfg"; }
  // The planet's module list, as the installer left it ("" when there is none).
  std::string List(int planet) const;
  void RemoveList(int planet) const;

 private:
  std::string root_;
};

// orbits-sim hold: the file held open in a DOS open mode until the holder goes.
class Holder {
 public:
  Holder(const std::string& path, int dos_mode, int seconds);
  ~Holder();
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace bench
