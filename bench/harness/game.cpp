/*
 * Builds the disk state that whole-process benchmarks run against, and removes it again. The
 * TempGame constructor names the root first, since every path helper derives from it, then has
 * orbits-sim fill the game and runs the copied installer once. Holder works separately, tying a
 * forked process to its own lifetime.
 */
#include "harness/game.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/child.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// The DOS name of a host path: drive C: is the host's root.
std::string DosPath(const std::string& host) {
  // "/tmp/g" becomes "C:\tmp\g\"; the host path must be absolute, as its leading slash supplies
  // the backslash after the colon.
  std::string dos = "C:";
  for (char c : host) dos += c == '/' ? '\\' : c;
  return dos + "\\";
}

int RunQuietly(const std::vector<std::string>& argv) {
  ChildRun run;
  run.argv = argv;
  return RunChild(run).cost.status;
}

}  // namespace

TempGame::TempGame(const std::string& duskcfg) {
  std::string pattern = (fs::temp_directory_path() / "dusk-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  try {
    fs::create_directory(Home());
    fs::create_directory(Game());
    fs::copy_file(duskcfg, Program());
    if (RunQuietly({Built("orbits-sim"), "make", Game(), "5"}) != 0)
      throw std::runtime_error("orbits-sim make failed");
    ChildRun first;
    first.argv = {Program()};
    first.workdir = Home();
    // Install, empty the field, type the directory, yes, past the pause, quit.
    first.input = "i\b" + DosPath(Game()) + "\ry q";
    // Exit status 0 alone does not prove an install, so planet 2's list must have content too.
    if (RunChild(first).cost.status != 0 || List(2).empty())
      throw std::runtime_error("the first install did not install");
    RemoveList(2);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the directory is removed here; the
    // error_code keeps a failed cleanup from replacing the original exception.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    throw;
  }
}

TempGame::~TempGame() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string TempGame::List(int planet) const {
  std::ifstream in(Game() + "/MAIL/IGM" + std::to_string(planet) + ".DAT", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempGame::RemoveList(int planet) const {
  std::error_code ignored;
  fs::remove(Game() + "/MAIL/IGM" + std::to_string(planet) + ".DAT", ignored);
}

Holder::Holder(const std::string& path, int dos_mode, int seconds) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  std::string sim = Built("orbits-sim");
  std::string mode = std::to_string(dos_mode), secs = std::to_string(seconds);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(sim.c_str(), sim.c_str(), "hold", path.c_str(), mode.c_str(), secs.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end open, the read below would never see end of file if the child died
  // silently.
  close(out[1]);
  // It says "holding" once the file is open.
  std::string said;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') said += c;
  close(out[0]);
  if (said != "holding") throw std::runtime_error("orbits-sim hold: " + said);
}

Holder::~Holder() {
  kill(pid_, SIGTERM);
  // Waiting reaps the child, so its hold on the file is over once this returns.
  waitpid(pid_, nullptr, 0);
}

}  // namespace bench
