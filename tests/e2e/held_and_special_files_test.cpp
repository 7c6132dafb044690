// The game's files as a shared host has them: held by the game's programs at the moment an
// install starts (waited for, never taken for absent), or not files at all (a device, a
// FIFO, a directory under a file's name: refused, nothing read from them or written, no
// hang).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "harness/other_process.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HeldFile;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::Upper;

constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
constexpr char kReadDenyAll[] = "0x10";
constexpr char kReadWriteDenyAll[] = "0x12";

// ORBITS.DAT and the list both held deny-all by the game's programs as the install starts,
// letting go within the waits: the directory is good, the pass waits for the planet file,
// the append for the list, and the module is installed.
TEST(HeldGameFiles, ThePlanetFileAndTheListAreWaitedFor) {
  Scenario sc(Scenario::Time::kReal);
  sc.MakeGame(NamedPlanets(3));
  sc.WriteList(2, kOther);
  sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  HeldFile planets(sc.GameHost("ORBITS.DAT"), kReadDenyAll, 1.5);
  HeldFile list(sc.GameHost("MAIL/IGM2.DAT"), kReadWriteDenyAll, 2.0);
  ASSERT_TRUE(planets.Holding());
  ASSERT_TRUE(list.Holding());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sc.Run("i<Enter><Enter><Enter>q"), 0) << sc.ScreenText();
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 1.5) << "both holders were waited for";
  EXPECT_FALSE(sc.WaitingWith("DIR IS GOOD").empty()) << sc.ScreenText();
  EXPECT_FALSE(sc.WaitingWith("WORLD INSTALLED.").empty()) << sc.ScreenText();
  EXPECT_TRUE(sc.WaitingWith("CANNOT LOCATE").empty());
  EXPECT_EQ(sc.List(2), kOther + sc.ModuleLine());
  EXPECT_EQ(sc.ErrorLog(), "<missing>");
}

enum class Where { kPlanetFile, kList, kMemo };
enum class Kind { kFifo, kDevice, kLinkToDevice, kDirectory };

struct NotAFile {
  const char* what;
  Where where;
  Kind kind;
  const char* keys;
  int code;
  const char* shows;  // %AT% is the name's DOS spelling
};

void PrintTo(const NotAFile& n, std::ostream* os) {
  *os << n.what;
}

class NotAFileTest : public testing::TestWithParam<NotAFile> {};

TEST_P(NotAFileTest, IsRefusedWithNothingReadOrWritten) {
  const NotAFile& n = GetParam();
  if (n.kind == Kind::kDevice && geteuid() != 0) GTEST_SKIP() << "only root makes devices";
  Scenario sc;
  const std::string memo = sc.GameDos() + "\r\n2\r\n";
  sc.MakeGame(NamedPlanets(3), n.where != Where::kPlanetFile);
  if (n.where != Where::kMemo) sc.WriteMemo(memo);
  const std::string path = n.where == Where::kPlanetFile ? sc.GameHost("ORBITS.DAT")
                           : n.where == Where::kList     ? sc.GameHost("MAIL/IGM2.DAT")
                                                         : sc.HomeHost("DUSKIGM.DAT");
  fs::remove(path);
  switch (n.kind) {
    case Kind::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
    case Kind::kDevice: ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0); break;
    case Kind::kLinkToDevice: fs::create_symlink("/dev/zero", path); break;
    case Kind::kDirectory: fs::create_directory(path); break;
  }
  // A FIFO with bytes waiting in it: they are still there afterwards.
  const std::string waiting = "bytes nobody may read\r\n";
  int fifo = -1;
  if (n.kind == Kind::kFifo) {
    fifo = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
  }
  Scenario::ChildOptions within;
  within.unprivileged = false;
  within.time_limit = 20;
  const auto code = sc.RunInChild(n.keys, within);
  ASSERT_TRUE(code.has_value()) << "the run ended by itself";
  EXPECT_EQ(*code, n.code) << sc.ChildScreen();
  std::string shows = n.shows;
  if (const std::size_t at = shows.find("%AT%"); at != std::string::npos) {
    // The game's names as the directory was typed (upper-cased), the memo's as found.
    const std::string name = Scenario::DosName(path);
    shows.replace(at, 4, n.where == Where::kMemo ? name : Upper(name));
  }
  EXPECT_TRUE(Holds(sc.ChildScreen(), shows)) << sc.ChildScreen();

  if (fifo >= 0) {
    char buf[64] = {};
    EXPECT_EQ(read(fifo, buf, sizeof buf), static_cast<ssize_t>(waiting.size()));
    EXPECT_EQ(std::string(buf), waiting) << "nothing was read from the FIFO";
    close(fifo);
  }
  // Nothing written: the name is what it was, no list or copy beside it, no MAIL made for a
  // game that is not there, the memo as it was.
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(S_ISFIFO(st.st_mode), n.kind == Kind::kFifo);
  EXPECT_EQ(S_ISCHR(st.st_mode), n.kind == Kind::kDevice);
  EXPECT_EQ(S_ISLNK(st.st_mode), n.kind == Kind::kLinkToDevice);
  EXPECT_EQ(sc.root.Exists("GAME/MAIL"), n.where != Where::kPlanetFile);
  EXPECT_EQ(sc.ListExists(2), n.where == Where::kList);
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
  if (n.where != Where::kMemo) {
    EXPECT_EQ(sc.Memo(), memo);  // (a FIFO in its place is not opened here either)
  }
  EXPECT_TRUE(sc.MemoTemporaries().empty());
}

constexpr char kInstall[] = "i<Enter>";  // input ends at the pause after the outcome
constexpr char kUninstall[] = "u<Enter><Enter><Enter>q";
constexpr char kCannotLocate[] = "** CANNOT LOCATE ORBITS.DAT IN THAT DIR **";

const NotAFile kNotFiles[] = {
    {"PlanetFileFifo", Where::kPlanetFile, Kind::kFifo, kInstall, 255, kCannotLocate},
    {"PlanetFileDevice", Where::kPlanetFile, Kind::kDevice, kInstall, 255, kCannotLocate},
    {"PlanetFileLinkToDevZero", Where::kPlanetFile, Kind::kLinkToDevice, kInstall, 255,
     kCannotLocate},
    {"PlanetFileDirectory", Where::kPlanetFile, Kind::kDirectory, kInstall, 255, kCannotLocate},
    {"ListFifoInstall", Where::kList, Kind::kFifo, "i<Enter><Enter>", 103,
     "Runtime error 103 at %AT%."},
    {"ListDeviceInstall", Where::kList, Kind::kDevice, "i<Enter><Enter>", 103,
     "Runtime error 103 at %AT%."},
    {"ListFifoUninstall", Where::kList, Kind::kFifo, kUninstall, 5, "Runtime error 5 at %AT%."},
    {"ListDeviceUninstall", Where::kList, Kind::kDevice, kUninstall, 5, "Runtime error 5 at %AT%."},
    {"MemoFifo", Where::kMemo, Kind::kFifo, "q", 5, "Runtime error 5 at %AT%."},
};

INSTANTIATE_TEST_SUITE_P(InTheGamesPlace, NotAFileTest, testing::ValuesIn(kNotFiles),
                         [](const testing::TestParamInfo<NotAFile>& info) {
                           return std::string(info.param.what);
                         });

}  // namespace
