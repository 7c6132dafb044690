// Real installers at the same moment as other writers of a planet's list: a program that
// appends without any lock (a game under an emulator that takes none), and other installers
// on the same planet.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "harness/run_process.h"
#include "harness/scenario_text.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::Holds;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::Upper;

constexpr char kModule[] = "`%D`7u`9s`!k's Satell`9i`7t`%e";
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
constexpr char kList[] = "GAME/MAIL/IGM2.DAT";

// The installer in its module directory, the memo naming the game and planet 2, so that a
// run's keys are the same every time. Input ends at the [MORE] after the outcome, so the
// final screen shows it.
struct Site {
  explicit Site(int planets = 3) {
    dir.MakeDir("DUSK");
    dir.MakeDir("GAME/MAIL");
    std::filesystem::copy_file(BuiltProgram("duskcfg"), dir / "DUSK/duskcfg");
    const ProcessResult made =
        RunProcess({BuiltProgram("orbits-sim"), "make", dir / "GAME", std::to_string(planets)}, "");
    EXPECT_EQ(made.exit_code, 0) << made.out;
    SetMemoPlanet(2);
  }
  void SetMemoPlanet(int planet) const {
    dir.Write("DUSK/DUSKIGM.DAT", Upper(platform::dos::DosStyle(dir / "GAME")) + "\\\r\n" +
                                      std::to_string(planet) + "\r\n");
  }
  // Killed after a minute: a run that hangs shows as signal 9.
  ProcessResult Run(const std::string& keys) const {
    return RunProcess({"/usr/bin/timeout", "-s", "KILL", "60", dir / "DUSK/duskcfg"}, keys,
                      dir / "DUSK");
  }
  std::string ModuleLine() const {
    return std::string(kModule) + "|" + platform::dos::DosStyle(dir / "DUSK") + "\\DUSK.EXE *\r\n";
  }

  ScratchDir dir;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));  // a torn last line shows as itself
      break;
    }
    lines.push_back(text.substr(at, end + 2 - at));
    at = end + 2;
  }
  return lines;
}

// What a run's final screen says it did.
std::string OutcomeOf(const ProcessResult& r) {
  if (r.signal != 0) return "killed by signal " + std::to_string(r.signal);
  if (Holds(r.out, "WORLD INSTALLED.")) return "installed";
  if (Holds(r.out, "already installed on this planet")) return "already installed";
  if (Holds(r.out, "Found a copy and removed it")) return "removed";
  if (Holds(r.out, "that IGM is not installed on this planet")) return "not installed";
  if (Holds(r.out, "Runtime error ")) return "run-time error " + std::to_string(r.exit_code);
  return "no outcome (exit " + std::to_string(r.exit_code) + ")";
}

// A writer that appends a numbered line every 2 ms, each in one write through its own open,
// with no lock at all, as a game under an emulator that takes none; it makes the list when
// there is none, as such a game does. It writes to the list of the planet it was last told
// (a byte on its pipe), at most six lines to a list, so that the planet still takes a module
// however slow the runs are; it ends, saying how many lines it wrote, when the pipe closes.
class LocklessWriter {
 public:
  static constexpr int kLinesToAList = 6;

  explicit LocklessWriter(const std::string& mail) {
    int told[2], said[2];
    if (pipe(told) != 0 || pipe(said) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(told[1]);
      close(said[0]);
      fcntl(told[0], F_SETFL, O_NONBLOCK);
      int written = 0, planet = 0, here = 0;
      for (;;) {
        unsigned char next = 0;
        const ssize_t n = read(told[0], &next, 1);
        if (n == 0) break;
        if (n == 1) {
          planet = next;
          here = 0;
        }
        if (planet != 0 && here < kLinesToAList) {
          const std::string list = mail + "/IGM" + std::to_string(planet) + ".DAT";
          const int fd = open(list.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
          if (fd >= 0) {
            char line[40];
            const int size =
                std::snprintf(line, sizeof line, "Writer line %05d on %d\r\n", written, planet);
            if (write(fd, line, static_cast<std::size_t>(size)) == size) {
              ++written;
              ++here;
            }
            close(fd);
          }
        }
        usleep(2000);
      }
      const std::string count = std::to_string(written) + "\n";
      (void)!write(said[1], count.data(), count.size());
      _exit(0);
    }
    close(told[0]);
    close(said[1]);
    told_ = told[1];
    said_ = said[0];
  }
  ~LocklessWriter() {
    if (told_ >= 0) close(told_);
    if (said_ >= 0) close(said_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void WriteTo(int planet) {
    const auto byte = static_cast<unsigned char>(planet);
    (void)!write(told_, &byte, 1);
  }
  // Ends it: the count of lines it wrote, or -1.
  int Written() {
    close(told_);
    told_ = -1;
    std::string count;
    char buf[32];
    for (ssize_t n; (n = read(said_, buf, sizeof buf)) > 0;)
      count.append(buf, static_cast<std::size_t>(n));
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return count.empty() ? -1 : std::stoi(count);
  }

 private:
  pid_t pid_ = -1;
  int told_ = -1;
  int said_ = -1;
};

// Installs (and uninstalls, when asked) while the writer appends to the same list: none of
// its lines is lost or torn, whatever the runs counted, copied, replaced or appended
// meanwhile. A planet for each round, its list taken away before the planet's next round,
// so that it stays short of the eight modules a planet takes.
void InstallBesideALocklessWriter(bool and_uninstall) {
  constexpr int kPlanets = 20;
  Site site(kPlanets);
  LocklessWriter writer(site.dir / "GAME/MAIL");
  // Every line is one of the writer's, on the planet it was meant for, or ours (once). A
  // list is taken in before its planet's next round, when the writer is at another.
  std::map<std::string, int> count;
  const auto take_in = [&](int planet) {
    const std::string name = "GAME/MAIL/IGM" + std::to_string(planet) + ".DAT";
    const std::string list = site.dir.Read(name);
    if (list == "<missing>") return;
    int ours = 0;
    for (const std::string& line : LinesOf(list)) {
      ++count[line];
      if (line == site.ModuleLine()) ++ours;
      EXPECT_TRUE(line == site.ModuleLine() ||
                  (line.starts_with("Writer line ") &&
                   line.ends_with(" on " + std::to_string(planet) + "\r\n")))
          << "planet " << planet << ": " << testing::PrintToString(line);
    }
    EXPECT_LE(ours, 1) << list;
    std::filesystem::remove(site.dir / name);
  };
  std::map<std::string, int> outcomes;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    const int planet = round % kPlanets + 1;
    take_in(planet);
    site.SetMemoPlanet(planet);
    writer.WriteTo(planet);
    ++outcomes["install: " + OutcomeOf(site.Run("i\r\r"))];
    if (and_uninstall) ++outcomes["uninstall: " + OutcomeOf(site.Run("u\r\r"))];
  }
  const int written = writer.Written();
  for (int planet = 1; planet <= kPlanets; ++planet) take_in(planet);
  std::ostringstream runs;
  for (const auto& [what, times] : outcomes) runs << "  " << times << " x " << what << "\n";
  ASSERT_GT(written, 100) << runs.str();

  int lost = 0;
  for (int k = 0; k < written; ++k) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Writer line %05d on ", k);
    int times = 0;
    for (auto it = count.lower_bound(prefix); it != count.end() && it->first.starts_with(prefix);
         ++it)
      times += it->second;
    if (times != 1) {
      ++lost;
      ADD_FAILURE() << "writer line " << k << " is there " << times << " times";
    }
  }
  EXPECT_EQ(lost, 0) << "of " << written << " lines; the runs:\n" << runs.str();
  EXPECT_GE(outcomes["install: installed"], 10) << runs.str();
  if (and_uninstall) {
    EXPECT_GE(outcomes["uninstall: removed"], 10) << runs.str();
  }
}

TEST(ConcurrentRuns, ALocklessWritersLinesSurviveInstalls) {
  InstallBesideALocklessWriter(false);
}

// An open of the list that the replace's lease held back goes on, once the lease is gone,
// into the file it looked up: the replace must not leave that one unlinked under it.
TEST(ConcurrentRuns, ALocklessWritersLinesSurviveInstallsAndUninstalls) {
  InstallBesideALocklessWriter(true);
}

// Twenty installers started at once on one planet, with and without a list there, a few
// times: the module goes in once, and every run ends with an outcome of its own; none hangs.
// (Started by one shell, so that no run holds another's input open.)
TEST(ConcurrentRuns, TwentyInstallersAtOnceOnOnePlanet) {
  constexpr int kRuns = 20;
  for (const bool with_list : {false, true, false, true, false, true}) {
    SCOPED_TRACE(with_list ? "a list there" : "no list yet");
    Site site;
    if (with_list) site.dir.Write(kList, kOther);
    site.dir.MakeDir("OUT");
    const std::string script =
        "cd \"$1\" && for k in $(seq " + std::to_string(kRuns) +
        "); do (printf 'i\\r\\r' | timeout -s KILL 60 ./duskcfg > \"$2/$k\"; echo $? > "
        "\"$2/$k.code\") & done; wait";
    const ProcessResult all =
        RunProcess({"/bin/sh", "-c", script, "sh", site.dir / "DUSK", site.dir / "OUT"}, "");
    ASSERT_EQ(all.exit_code, 0);

    std::map<std::string, int> outcomes;
    for (int k = 1; k <= kRuns; ++k) {
      ProcessResult r;
      r.out = site.dir.Read("OUT/" + std::to_string(k));
      const int code = std::stoi(site.dir.Read("OUT/" + std::to_string(k) + ".code"));
      if (code == 128 + SIGKILL) r.signal = SIGKILL;  // as the shell reports a hung run
      r.exit_code = code;
      const std::string outcome = OutcomeOf(r);
      ++outcomes[outcome];
      EXPECT_TRUE(outcome == "installed" || outcome == "already installed" ||
                  outcome.starts_with("run-time error "))
          << "run " << k << ": " << outcome << ":\n"
          << r.out;
    }
    std::ostringstream runs;
    for (const auto& [what, times] : outcomes) runs << "  " << times << " x " << what << "\n";
    EXPECT_EQ(outcomes["installed"], 1) << runs.str();
    EXPECT_EQ(site.dir.Read(kList), (with_list ? std::string(kOther) : "") + site.ModuleLine())
        << runs.str();
    for (const auto& entry : std::filesystem::directory_iterator(site.dir / "GAME/MAIL"))
      EXPECT_EQ(entry.path().extension(), ".DAT") << entry.path();
  }
}

}  // namespace
