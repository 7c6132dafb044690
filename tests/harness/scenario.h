#pragma once
// The scenario harness: a whole installer run in memory. A fresh console (in-memory backend,
// scripted keys, fake clock unless real time is asked for), a temporary directory holding the
// installer's home (HOME) and a game directory (GAME), and the installer run until it ends.
// Afterwards: the exit code, the screen's rows and colours, the tones, and the files' bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/installer.h"
#include "base/io_status.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/memory_backend.h"
#include "dos/dos.h"
#include "emulators/emulator_hook.h"
#include "harness/scratch_dir.h"
#include "runtime/runtime.h"

namespace testing_support {

// A planet of a test's ORBITS.DAT.
struct TestPlanet {
  std::string name;
  bool deleted = false;
  std::vector<std::uint8_t> slots;  // the first of the 20 module-slot bytes
};

// The bytes of one planet record, and of a whole planet data file.
std::string PlanetRecordBytes(const TestPlanet& planet);
std::string PlanetFileBytes(const std::vector<TestPlanet>& planets);
// `count` planets named "Planet 1" .. "Planet N".
std::vector<TestPlanet> NamedPlanets(int count);

// Keys from a list; every screen the program waited for a key on is kept. Sleeps are fake
// (the clock moves on) or real, for runs that wait on another process.
class ScenarioBackend final : public platform::Backend {
 public:
  ScenarioBackend(platform::MemoryBackend& keys, bool real_sleep)
      : keys_(keys), real_sleep_(real_sleep) {}
  void Present(const platform::Screen& s) override {
    shown_ = s;
    keys_.Present(s);
  }
  platform::Key WaitKey() override {
    waits.push_back(shown_);
    if (at_wait) at_wait(waits.size() - 1);
    return keys_.WaitKey();
  }
  void DiscardKeys() override { keys_.DiscardKeys(); }
  bool BreakRequested() override { return keys_.BreakRequested(); }
  void Tone(int hz) override { keys_.Tone(hz); }
  void Sleep(int ms) override;
  void Finish(const platform::Screen& s) override { keys_.Finish(s); }

  std::vector<platform::Screen> waits;  // the screen at each key wait, in order
  // Called at each key wait with its number (from 0), before the key comes: what the sysop
  // does meanwhile.
  std::function<void(std::size_t)> at_wait;

 private:
  platform::MemoryBackend& keys_;
  bool real_sleep_;
  platform::Screen shown_;
};

// The text of a screen's row, without trailing blanks, and of the whole screen.
std::string RowOf(const platform::Screen& s, int y);
std::string TextOf(const platform::Screen& s);

class Scenario {
 public:
  enum class Time { kFake, kReal };
  explicit Scenario(Time time = Time::kFake);
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  // Host paths inside the scenario's directories.
  std::string HomeHost(const std::string& relative = "") const;
  std::string GameHost(const std::string& relative = "") const;
  // DOS names of the two directories, with their final backslash.
  std::string HomeDos() const;
  std::string GameDos() const;
  static std::string DosName(const std::string& host_path);

  // The game: ORBITS.DAT (MAIL is made too unless told otherwise), and a planet's list.
  void MakeGame(const std::vector<TestPlanet>& planets, bool with_mail = true);
  void WriteList(int planet, const std::string& bytes);
  std::string List(int planet, const char* extension = ".DAT") const;  // "<missing>"
  bool ListExists(int planet, const char* extension = ".DAT") const;
  void WriteMemo(const std::string& bytes);
  std::string Memo() const;
  std::string ErrorLog() const;  // ERROR.LOG in HOME, where the installer is started
  // The files in HOME that end in ".$$$": the memo's temporary files.
  std::vector<std::string> MemoTemporaries() const;

  // The line the installer writes into a list, with its CR LF.
  std::string ModuleLine() const;

  // Keys for the directory question: the field emptied, the game's directory typed.
  std::string TypeGameDir() const { return "<BS>" + GameDos() + "<Enter>"; }

  void AddKeys(std::string_view script);
  // A fresh installer over the console: Run() to its end. The exit code; -1 if it returned.
  int Run(std::string_view keys = "");
  // Runs `steps` on a fresh installer (StartUp already done), for tests that act between
  // two steps of a dialogue.
  int Call(const std::function<void(app::Installer&)>& steps);
  app::Installer& Installer() { return *installer_; }

  // Run() in a forked child: without root's rights (so that a read-only directory refuses
  // new files, as it does for a sysop), and/or with files limited to `file_limit` bytes (a
  // full disk). The scenario's directories are opened to every user first. The exit code,
  // or none when the child could not be made; ChildScreen() is what it showed at its end.
  struct ChildOptions {
    bool unprivileged = true;
    long file_limit = -1;
    // The address space limited to what the child has at its start plus this many bytes:
    // too little memory. (Not under the sanitizers, whose own mappings need room.)
    long memory_headroom = -1;
    std::vector<std::string> read_only;  // directories (relative) that refuse new files
    int time_limit = -1;  // seconds after which the child is ended (SIGALRM): a run that hangs

    // Files of at most `bytes`: a disk that is full.
    static ChildOptions FullDisk(long bytes) {
      ChildOptions o;
      o.unprivileged = false;
      o.file_limit = bytes;
      return o;
    }
    // A sysop's rights, and these directories refusing new files.
    static ChildOptions ReadOnly(std::vector<std::string> dirs) {
      ChildOptions o;
      o.read_only = std::move(dirs);
      return o;
    }
  };
  std::optional<int> RunInChild(std::string_view keys, ChildOptions options);
  std::optional<int> RunInChild(std::string_view keys) { return RunInChild(keys, {}); }
  std::string ChildScreen() const { return root.Read("screen.txt"); }

  // The screen.
  std::string RowText(int y) const;          // without trailing blanks
  std::string ScreenText() const;            // every row, trailing blank rows dropped
  int FindRow(std::string_view text) const;  // first row holding it, or 0
  std::uint8_t Attr(int x, int y) const { return con.Model().at(x, y).attr; }
  const std::vector<platform::ToneRecord>& Tones() const { return keys.Tones(); }
  // The first screen, from key wait `from` on, that the program waited on while it showed
  // `text`; empty when there was none.
  std::string WaitingWith(std::string_view text, std::size_t from = 0) const;
  // The screens the program showed while it waited at a [MORE] prompt, in order.
  std::vector<std::string> Pauses() const;

  ScratchDir root;
  platform::FakeClock fake_clock;
  platform::RealClock real_clock;
  platform::MemoryBackend keys{fake_clock};
  ScenarioBackend backend;
  platform::Console con;
  platform::IoStatus io;
  runtime::Runtime rt{con, io};

 private:
  std::optional<platform::Dos> dos_storage_{std::in_place, io, platform::dos::MakeEmulatorHook({})};

 public:
  platform::Dos& dos = *dos_storage_;

 private:
  void NewInstaller();

  std::unique_ptr<app::Installer> installer_;
};

}  // namespace testing_support
