/*
 * Builds the files a run needs, drives the installer over an in-memory console and turns the
 * recorded screens into text that tests can search. Run and Call each put a new installer over the
 * same console, DOS layer and I/O status, so the screen, the waits and the files carry over from
 * one run to the next. A program end arrives as an exception and becomes an exit code. RunInChild
 * does the same in a forked process, whose memory is lost to the parent: only its exit code and
 * what it wrote to disk come back.
 */
#include "harness/scenario.h"

#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/module_list.h"
#include "base/program_end.h"
#include "dos/dos_names.h"
#include "emulators/emulator_hook.h"
#include "harness/key_script.h"
#include "harness/other_process.h"

namespace testing_support {

namespace {

// Offsets count from 0 within a record. The 20 slot bytes fill 1191 to 1210, so they stay clear of
// the deleted flag at 1874.
constexpr std::size_t kRecordSize = 2269;
constexpr std::size_t kSlotsOffset = 1191;
constexpr std::size_t kDeletedOffset = 1874;

platform::Clock& PickClock(Scenario::Time t, platform::FakeClock& fake, platform::RealClock& real) {
  if (t == Scenario::Time::kReal) return real;
  return fake;
}

}  // namespace

// The name is stored as a length byte and then its characters, so "Planet 1" gives 8 and eight
// characters. A name is cut at 255, the most that byte can hold, and whatever is not set stays
// zero.
std::string PlanetRecordBytes(const TestPlanet& planet) {
  std::string rec(kRecordSize, '\0');
  const std::size_t n = std::min<std::size_t>(planet.name.size(), 255);
  rec[0] = static_cast<char>(n);
  rec.replace(1, n, planet.name.substr(0, n));
  // Slots after the twentieth are dropped; a shorter list leaves the rest at 0.
  for (std::size_t k = 0; k < planet.slots.size() && k < 20; ++k)
    rec[kSlotsOffset + k] = static_cast<char>(planet.slots[k]);
  rec[kDeletedOffset] = planet.deleted ? 1 : 0;
  return rec;
}

std::string PlanetFileBytes(const std::vector<TestPlanet>& planets) {
  std::string out;
  for (const TestPlanet& p : planets) out += PlanetRecordBytes(p);
  return out;
}

std::vector<TestPlanet> NamedPlanets(int count) {
  std::vector<TestPlanet> out;
  for (int k = 1; k <= count; ++k) {
    TestPlanet p;
    p.name = "Planet " + std::to_string(k);
    out.push_back(p);
  }
  return out;
}

void ScenarioBackend::Sleep(int ms) {
  if (!real_sleep_) return keys_.Sleep(ms);
  if (ms <= 0) return;
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep puts the time left back into `left`, so a sleep broken by a signal goes on with the
  // remainder instead of starting again.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Scenario::Scenario(Time time)
    : backend(keys, time == Time::kReal), con(backend, PickClock(time, fake_clock, real_clock)) {
  root.MakeDir("HOME");
  root.MakeDir("GAME");
  // Started from its own directory, as a sysop starts it.
  dos.Names().ChDir(HomeHost());
  // Drops any status the directory change left, so the installer starts with a clear one.
  io.Clear();
  fake_clock.Set({15, 7, 0, 0});
  fake_clock.SetDate({2026, 11, 5, 4});
}

Scenario::~Scenario() = default;

std::string Scenario::HomeHost(const std::string& relative) const {
  return root / ("HOME" + (relative.empty() ? "" : "/" + relative));
}
std::string Scenario::GameHost(const std::string& relative) const {
  return root / ("GAME" + (relative.empty() ? "" : "/" + relative));
}

std::string Scenario::DosName(const std::string& host_path) {
  return platform::dos::DosStyle(host_path);
}
std::string Scenario::HomeDos() const {
  return DosName(HomeHost()) + "\\";
}
std::string Scenario::GameDos() const {
  return DosName(GameHost()) + "\\";
}

void Scenario::MakeGame(const std::vector<TestPlanet>& planets, bool with_mail) {
  root.Write("GAME/ORBITS.DAT", PlanetFileBytes(planets));
  if (with_mail) root.MakeDir("GAME/MAIL");
}

// Write makes missing directories, so this creates MAIL even after MakeGame was told to leave it
// out.
void Scenario::WriteList(int planet, const std::string& bytes) {
  root.Write("GAME/MAIL/IGM" + std::to_string(planet) + ".DAT", bytes);
}

std::string Scenario::List(int planet, const char* extension) const {
  return root.Read("GAME/MAIL/IGM" + std::to_string(planet) + extension);
}

bool Scenario::ListExists(int planet, const char* extension) const {
  return root.Exists("GAME/MAIL/IGM" + std::to_string(planet) + extension);
}

void Scenario::WriteMemo(const std::string& bytes) {
  root.Write("HOME/DUSKIGM.DAT", bytes);
}
std::string Scenario::Memo() const {
  return root.Read("HOME/DUSKIGM.DAT");
}
std::string Scenario::ErrorLog() const {
  return root.Read("HOME/ERROR.LOG");
}
std::vector<std::string> Scenario::MemoTemporaries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(HomeHost()))
    if (entry.path().extension() == ".$$$") names.push_back(entry.path().filename());
  return names;
}

std::string Scenario::ModuleLine() const {
  return std::string(app::kModuleName) + "|" + HomeDos() + "DUSK.EXE *\r\n";
}

void Scenario::AddKeys(std::string_view script) {
  testing_support::AddKeys(keys, script);
}

// Destroys the installer of the run before, so a reference taken from Installer() must not be kept
// across runs.
void Scenario::NewInstaller() {
  installer_ = std::make_unique<app::Installer>(rt, dos, io, HomeDos() + "duskcfg");
}

int Scenario::Run(std::string_view script) {
  AddKeys(script);
  NewInstaller();
  try {
    return installer_->Run();
  } catch (const platform::ProgramEnd& e) {
    return e.code;
  }
}

// StartUp is inside the try as well, so an end during start-up also gives its code; -1 means the
// steps finished without ending the program.
int Scenario::Call(const std::function<void(app::Installer&)>& steps) {
  NewInstaller();
  try {
    installer_->StartUp();
    steps(*installer_);
  } catch (const platform::ProgramEnd& e) {
    return e.code;
  }
  return -1;
}

std::string RowOf(const platform::Screen& s, int y) {
  std::string row;
  for (int x = 1; x <= platform::kCols; ++x) row += static_cast<char>(s.at(x, y).ch);
  // On a blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// Blank rows above the last used one stay as empty lines: text on rows 1 and 3 gives three lines,
// and a blank screen gives an empty string.
std::string TextOf(const platform::Screen& s) {
  std::string out;
  int last = 0;
  for (int y = 1; y <= platform::kRows; ++y)
    if (!RowOf(s, y).empty()) last = y;
  for (int y = 1; y <= last; ++y) out += RowOf(s, y) + "\n";
  return out;
}

std::optional<int> Scenario::RunInChild(std::string_view keys, ChildOptions options) {
  namespace fs = std::filesystem;
  const auto all = fs::perms::all;
  std::error_code ec;
  fs::permissions(root.path(), all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root.path(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const bool dir = it->is_directory(ec);
    fs::permissions(it->path(),
                    dir ? all
                        : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read |
                              fs::perms::others_write,
                    fs::perm_options::add, ec);
  }
  // Must follow the walk above, which would add the write bits back. Here the permissions are
  // replaced, not added to, and they stay so after the child has ended.
  for (const std::string& dir : options.read_only)
    fs::permissions(root / dir,
                    fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                       fs::perms::others_write),
                    ec);
  const std::string script(keys);
  return testing_support::InChild(
      [&] {
        if (options.time_limit > 0) alarm(static_cast<unsigned>(options.time_limit));
        rlimit old{};
        if (options.file_limit >= 0) {
          // With the signal ignored, a write past the limit fails with an error the program can
          // handle, instead of killing the child.
          signal(SIGXFSZ, SIG_IGN);  // as the program itself does
          getrlimit(RLIMIT_FSIZE, &old);
          rlimit small = old;
          // Only the soft limit is lowered; the hard one stays, so an unprivileged child may still
          // raise it again after the run.
          small.rlim_cur = static_cast<rlim_t>(options.file_limit);
          setrlimit(RLIMIT_FSIZE, &small);
        }
        if (options.memory_headroom >= 0) {
          std::ifstream status("/proc/self/status");
          std::string field;
          long kb = 0;
          // Skips word by word to the size, which is in kB: 10000 with a headroom of 4096 bytes
          // gives a limit of 10244096.
          while (status >> field && field != "VmSize:") {
          }
          status >> kb;
          rlimit small{};
          small.rlim_cur = small.rlim_max =
              static_cast<rlim_t>(kb * 1024 + options.memory_headroom);
          setrlimit(RLIMIT_AS, &small);
        }
        // The DOS layer is made afresh by the user the child now is, as a sysop's own run
        // makes it (what it prepared for root's sharing schemes is not this user's).
        const std::string cwd = dos.Names().CurrentDir();
        // The new object is built in the optional's own storage, so `dos` refers to it from here
        // on. The current directory was copied first because the old object is destroyed.
        dos_storage_.emplace(io, platform::dos::MakeEmulatorHook({}));
        dos.Names().ChDir(cwd);
        io.Clear();
        const int code = Run(script);
        // Lifted before the screen is saved, or a small limit could cut screen.txt short.
        if (options.file_limit >= 0) setrlimit(RLIMIT_FSIZE, &old);
        std::ofstream(root / "screen.txt", std::ios::binary) << ScreenText();
        return code;
      },
      options.unprivileged);
}

std::string Scenario::RowText(int y) const {
  return RowOf(con.Model(), y);
}
std::string Scenario::ScreenText() const {
  return TextOf(con.Model());
}

// Waits of successive runs pile up in one list, so its size before a second run is the `from` that
// skips the first. A `from` past the end finds nothing.
std::string Scenario::WaitingWith(std::string_view text, std::size_t from) const {
  for (std::size_t k = from; k < backend.waits.size(); ++k) {
    std::string shown = TextOf(backend.waits[k]);
    if (shown.find(text) != std::string::npos) return shown;
  }
  return "";
}

std::vector<std::string> Scenario::Pauses() const {
  std::vector<std::string> out;
  // Only the cursor's row counts, so an old [MORE] elsewhere on the screen is not taken for a
  // pause.
  for (const platform::Screen& s : backend.waits)
    if (RowOf(s, s.cursor_y).find("[MORE]") != std::string::npos) out.push_back(TextOf(s));
  return out;
}

// Rows count from 1, which leaves 0 free for "not found".
int Scenario::FindRow(std::string_view text) const {
  for (int y = 1; y <= platform::kRows; ++y)
    if (RowText(y).find(text) != std::string::npos) return y;
  return 0;
}

}  // namespace testing_support
