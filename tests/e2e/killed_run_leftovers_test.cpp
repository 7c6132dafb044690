// What a killed run leaves (a memo's temporary DK??????.$$$ in the installer's directory, an
// uninstall's IGM<n>.BAK in MAIL) is removed by the next run that comes to it, unless some
// program still has it open: that one stays, whether or not its holder took a lock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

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
using testing_support::Scenario;
using testing_support::Upper;

// Each case plants one leftover, optionally lets another process hold it open, feeds the installer
// scripted keys, then compares exit code, screen and files. What the list should hold afterwards
// isn't stored in the table: it is worked out from the case's exit code, first key and
// ours_in_list, so a new row must keep these consistent. A holder must be confirmed before the run
// starts and is dropped before the files are read back.
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
constexpr char kLeftText[] = "left by a run that was killed\r\n";

enum class Leftover { kMemoTemporary, kListCopy };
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
                                                                  : sc.GameHost("MAIL/IGM2.BAK");
  sc.root.Write(fs::relative(path, sc.root.path()), kLeftText);
  // From well before this run.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Taken before the run, because a list rewritten with the same text could not be told from an
  // untouched one by its contents.
  const struct stat list_before = [&] {
    struct stat st {};
    stat(sc.GameHost("MAIL/IGM2.DAT").c_str(), &st);
    return st;
  }();

  // Declared outside the branches so that the holder lives through the run.
  std::unique_ptr<HeldFile> game_program;
  std::unique_ptr<BackgroundProcess> without_lock;
  if (c.holder == Holder::kGameProgram) {
    game_program = std::make_unique<HeldFile>(path, "0x40");
    ASSERT_TRUE(game_program->Holding());
  } else if (c.holder == Holder::kWithoutLock) {
    // The path arrives as $0. "holding" is echoed only once descriptor 3 is open, and sleep
    // inherits that descriptor, so waiting for the line guarantees the file is held before the
    // installer starts.
    without_lock = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec 3<\"$0\"; echo holding; exec sleep 30", path});
    ASSERT_EQ(without_lock->FirstLine(), "holding\n");
  }

  EXPECT_EQ(sc.Run(c.keys), c.code) << sc.ScreenText();
  std::string shows = c.shows;
  if (const std::size_t at = shows.find("%AT%"); at != std::string::npos) {
    shows.replace(at, 4, Upper(Scenario::DosName(path)));
  }
  // The keys may carry the run past the screen with the message, so a match in either place is
  // enough.
  EXPECT_TRUE(Holds(sc.ScreenText(), shows) || !sc.WaitingWith(shows).empty()) << sc.ScreenText();
  game_program.reset();
  without_lock.reset();

  EXPECT_EQ(sc.root.Read(fs::relative(path, sc.root.path())),
            c.stays ? std::string(kLeftText) : std::string("<missing>"));
  // ListCopyWithNothingToRemove ends with 0 after 'u' but has ours_in_list false, so both flags
  // are false and the list must keep its text and inode.
  const bool installed = c.code == 0 && c.keys[0] == 'i';
  const bool removed = c.code == 0 && c.keys[0] == 'u' && c.ours_in_list;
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

// A held memo temporary does not stop the install, while a held list copy ends the uninstall with
// code 5.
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
};

INSTANTIATE_TEST_SUITE_P(OfAKilledRun, KilledRunLeftovers, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Used in the test's name, so it must be unique and made of letters,
                           // digits or underscores.
                           return std::string(info.param.what);
                         });

}  // namespace
