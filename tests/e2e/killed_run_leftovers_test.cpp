// What a killed run leaves (a memo's temporary DK??????.$$$ in the installer's directory, an
// uninstall's IGM<n>.BAK in MAIL) is removed by the next run: the temporary at its start,
// whatever it then does, each list's copy at its next install or uninstall on that game,
// whichever planet it is for. Unless some program still has it open: that one stays,
// whether or not its holder took a lock. Nothing else of those directories is touched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_dir_check.h"
#include "harness/background_process.h"
#include "harness/other_process.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BackgroundProcess;
using testing_support::HeldFile;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::PlanetFileBytes;
using testing_support::Scenario;
using testing_support::Upper;

// Each case plants one leftover, optionally lets another process hold it open, feeds the installer
// scripted keys, then compares exit code, screen and files. What the list should hold afterwards
// isn't stored in the table: it is worked out from the case's exit code, first key and
// ours_in_list, so a new row must keep these consistent. A holder must be confirmed before the run
// starts and is dropped before the files are read back.
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
constexpr char kLeftText[] = "left by a run that was killed\r\n";

// The list's copy is planet 2's, whose list the dialogues use; planet 3 has no list.
enum class Leftover { kMemoTemporary, kListCopy, kOtherPlanetsCopy };
// kGameProgram opens the leftover through HeldFile with a DOS mode; kWithoutLock is a plain shell
// that merely keeps a descriptor on it.
enum class Holder { kNobody, kGameProgram, kWithoutLock };

struct Case {
  const char* what;
  Leftover leftover;
  Holder holder;
  bool ours_in_list;  // the list holds our line after another module's
  const char* keys;
  int code;
  const char* shows;  // %AT% is the leftover's DOS name
  bool stays;         // the leftover is still there, as it was
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class KilledRunLeftovers : public testing::TestWithParam<Case> {};

TEST_P(KilledRunLeftovers, AreRemovedUnlessHeld) {
  const Case& c = GetParam();
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  const std::string list = c.ours_in_list ? kOther + sc.ModuleLine() : kOther;
  sc.WriteList(2, list);
  const std::string path = c.leftover == Leftover::kMemoTemporary ? sc.HomeHost("DK123456.$$$")
                           : c.leftover == Leftover::kListCopy    ? sc.GameHost("MAIL/IGM2.BAK")
                                                                  : sc.GameHost("MAIL/IGM3.BAK");
  sc.root.Write(fs::relative(path, sc.root.path()), kLeftText);
  // From well before this run.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const struct stat list_before = [&] {
    struct stat st {};
    stat(sc.GameHost("MAIL/IGM2.DAT").c_str(), &st);
    return st;
  }();

  std::unique_ptr<HeldFile> game_program;
  std::unique_ptr<BackgroundProcess> without_lock;
  if (c.holder == Holder::kGameProgram) {
    game_program = std::make_unique<HeldFile>(path, "0x40");
    ASSERT_TRUE(game_program->Holding());
  } else if (c.holder == Holder::kWithoutLock) {
    without_lock = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec 3<\"$0\"; echo holding; exec sleep 30", path});
    ASSERT_EQ(without_lock->FirstLine(), "holding\n");
  }

  EXPECT_EQ(sc.Run(c.keys), c.code) << sc.ScreenText();
  std::string shows = c.shows;
  if (const std::size_t at = shows.find("%AT%"); at != std::string::npos) {
    shows.replace(at, 4, Upper(Scenario::DosName(path)));
  }
  EXPECT_TRUE(Holds(sc.ScreenText(), shows) || !sc.WaitingWith(shows).empty()) << sc.ScreenText();
  game_program.reset();
  without_lock.reset();

  EXPECT_EQ(sc.root.Read(fs::relative(path, sc.root.path())),
            c.stays ? std::string(kLeftText) : std::string("<missing>"));
  const bool installed = std::string_view(c.shows) == "WORLD INSTALLED.";
  const bool removed = std::string_view(c.shows) == "Found a copy and removed it";
  EXPECT_EQ(sc.List(2), installed ? list + sc.ModuleLine() : removed ? kOther : list);
  if (!installed && !removed) {
    struct stat st {};
    ASSERT_EQ(stat(sc.GameHost("MAIL/IGM2.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, list_before.st_ino) << "the list was not rewritten";
  }
  // The memo's own temporary file never stays.
  for (const std::string& name : sc.MemoTemporaries())
    EXPECT_EQ(name, "DK123456.$$$") << "a temporary of this run's";
}

constexpr char kInstall[] = "i<Enter><Enter><Enter>q";
constexpr char kUninstall[] = "u<Enter><Enter><Enter>q";
constexpr char kQuit[] = "q";
constexpr char kRefused[] = "An IGM with this name is already installed on this planet.";

const Case kCases[] = {
    {"MemoTemporary", Leftover::kMemoTemporary, Holder::kNobody, false, kInstall, 0,
     "WORLD INSTALLED.", false},
    {"MemoTemporaryHeldByAGameProgram", Leftover::kMemoTemporary, Holder::kGameProgram, false,
     kInstall, 0, "WORLD INSTALLED.", true},
    {"MemoTemporaryHeldWithoutALock", Leftover::kMemoTemporary, Holder::kWithoutLock, false,
     kInstall, 0, "WORLD INSTALLED.", true},
    {"ListCopy", Leftover::kListCopy, Holder::kNobody, true, kUninstall, 0,
     "Found a copy and removed it", false},
    {"ListCopyWithNothingToRemove", Leftover::kListCopy, Holder::kNobody, false, kUninstall, 0,
     "that IGM is not installed on this planet.", false},
    {"ListCopyHeldByAGameProgram", Leftover::kListCopy, Holder::kGameProgram, true, kUninstall, 5,
     "Runtime error 5 at %AT%.", true},
    {"ListCopyHeldWithoutALock", Leftover::kListCopy, Holder::kWithoutLock, true, kUninstall, 5,
     "Runtime error 5 at %AT%.", true},
    // Whatever the run then does.
    {"MemoTemporaryAtAQuit", Leftover::kMemoTemporary, Holder::kNobody, false, kQuit, 0, "Buh-bye.",
     false},
    {"MemoTemporaryHeldAtAQuit", Leftover::kMemoTemporary, Holder::kWithoutLock, false, kQuit, 0,
     "Buh-bye.", true},
    {"MemoTemporaryAtARefusedInstall", Leftover::kMemoTemporary, Holder::kNobody, true, kInstall, 0,
     kRefused, false},
    {"ListCopyAtARefusedInstall", Leftover::kListCopy, Holder::kNobody, true, kInstall, 0, kRefused,
     false},
    // Another planet's copy goes with any install or uninstall; held, it stays unsaid.
    {"OtherPlanetsCopyAtAnInstall", Leftover::kOtherPlanetsCopy, Holder::kNobody, false, kInstall,
     0, "WORLD INSTALLED.", false},
    {"OtherPlanetsCopyAtARefusedInstall", Leftover::kOtherPlanetsCopy, Holder::kNobody, true,
     kInstall, 0, kRefused, false},
    {"OtherPlanetsCopyAtAnUninstall", Leftover::kOtherPlanetsCopy, Holder::kNobody, true,
     kUninstall, 0, "Found a copy and removed it", false},
    {"OtherPlanetsCopyHeldByAGameProgram", Leftover::kOtherPlanetsCopy, Holder::kGameProgram, false,
     kInstall, 0, "WORLD INSTALLED.", true},
    {"OtherPlanetsCopyHeldWithoutALock", Leftover::kOtherPlanetsCopy, Holder::kWithoutLock, true,
     kUninstall, 0, "Found a copy and removed it", true},
};

// Only names of exactly the leftovers' forms, and only regular files: a name that is like
// them but not one of ours, a link, a FIFO or a directory stays, and so does what a link
// leads to.
TEST(KilledRunLeftovers, NothingElseIsTouched) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  sc.WriteList(2, kOther);
  sc.root.Write("elsewhere.txt", kLeftText);
  const std::string elsewhere = sc.root / "elsewhere.txt";
  std::vector<std::string> stay;
  for (const char* name : {"DK12345.$$$", "DK1234567.$$$", "DK12345G.$$$", "DX123456.$$$",
                           "DK123456.$$", "DK123456.BAK"}) {
    stay.push_back(sc.HomeHost(name));
  }
  for (const char* name : {"IGM0.BAK", "IGM02.BAK", "IGM-1.BAK", "IGMX.BAK", "IGM2.BK", "IGM.BAK",
                           "IGM99999999999.BAK"}) {
    stay.push_back(sc.GameHost(std::string("MAIL/") + name));
  }
  for (const std::string& path : stay) sc.root.Write(fs::relative(path, sc.root.path()), kLeftText);
  const std::string links[] = {sc.HomeHost("DKABCDEF.$$$"), sc.GameHost("MAIL/IGM3.BAK")};
  for (const std::string& link : links) {
    fs::create_symlink(elsewhere, link);
    stay.push_back(link);
  }
  stay.push_back(sc.GameHost("MAIL/IGM4.BAK"));
  ASSERT_EQ(mkfifo(stay.back().c_str(), 0644), 0);
  for (const std::string& dir : {sc.HomeHost("DK00000A.$$$"), sc.GameHost("MAIL/IGM5.BAK")}) {
    fs::create_directory(dir);
    stay.push_back(dir);
  }
  // Beside them, one of each that is ours: the sweep did run.
  const std::string gone[] = {sc.HomeHost("DK00ABCD.$$$"), sc.GameHost("MAIL/IGM6.BAK")};
  for (const std::string& path : gone) sc.root.Write(fs::relative(path, sc.root.path()), kLeftText);

  EXPECT_EQ(sc.Run(kInstall), 0);
  EXPECT_FALSE(sc.WaitingWith("WORLD INSTALLED.").empty()) << sc.ScreenText();
  for (const std::string& path : stay) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  for (const std::string& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(sc.root.Read("elsewhere.txt"), kLeftText);
}

// In a game directory as long as one can be, a copy's name that would not fit is not cut
// down to some other file's name.
TEST(KilledRunLeftovers, ANameThatWouldBeCutIsLeft) {
  Scenario sc;
  const std::size_t prefix = sc.GameDos().size();  // "...\GAME\"
  ASSERT_LT(prefix + 10, app::kMaxGameDir);
  const std::string game = "GAME/" + std::string(app::kMaxGameDir - prefix - 1, 'G');
  sc.root.Write(game + "/ORBITS.DAT", PlanetFileBytes(NamedPlanets(3)));
  sc.root.MakeDir(game + "/MAIL");
  const std::string dir = Scenario::DosName(sc.root / game) + "\\";
  ASSERT_EQ(dir.size(), app::kMaxGameDir);
  sc.WriteMemo(dir + "\r\n2\r\n");
  // 255 characters of "MAIL\IGM1234567.BAK" end with "IGM1234567".
  for (const char* name : {"IGM1234567.BAK", "IGM1234567"})
    sc.root.Write(game + "/MAIL/" + name, kLeftText);
  sc.root.Write(game + "/MAIL/IGM6.BAK", kLeftText);

  EXPECT_EQ(sc.Run(kInstall), 0);
  EXPECT_FALSE(sc.WaitingWith("WORLD INSTALLED.").empty()) << sc.ScreenText();
  EXPECT_EQ(sc.root.Read(game + "/MAIL/IGM1234567.BAK"), kLeftText);
  EXPECT_EQ(sc.root.Read(game + "/MAIL/IGM1234567"), kLeftText);
  EXPECT_FALSE(sc.root.Exists(game + "/MAIL/IGM6.BAK"));
}

INSTANTIATE_TEST_SUITE_P(OfAKilledRun, KilledRunLeftovers, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Used in the test's name, so it must be unique and made of letters,
                           // digits or underscores.
                           return std::string(info.param.what);
                         });

}  // namespace
