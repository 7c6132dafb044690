// A sysop's root run beside a game that runs as its own user: what the run makes in the
// game's directory is that user's, with the modes the game's own files have there, so the
// game can go on writing it; and what a run does not change it does not rewrite.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;

// The game's user and a group of its own, neither of them root's.
constexpr uid_t kGameUser = 65534;
constexpr gid_t kGameGroup = 4242;
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t Umask() {
  const mode_t now = umask(0);
  umask(now);
  return now;
}

class GameOwner : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes files for another user";
    sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  }
  // The game's directory as its user has it.
  void GiveGame(const std::string& relative, mode_t mode) {
    const std::string path = sc.GameHost(relative);
    ASSERT_EQ(chown(path.c_str(), kGameUser, kGameGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  void ExpectTheGames(const std::string& relative, mode_t mode) {
    const struct stat st = StatOf(sc.GameHost(relative));
    EXPECT_EQ(st.st_uid, kGameUser) << relative;
    EXPECT_EQ(st.st_gid, kGameGroup) << relative;
    EXPECT_EQ(st.st_mode & 07777, mode) << relative << " is " << std::oct << (st.st_mode & 07777);
  }

  Scenario sc;
};

// No MAIL yet: the new MAIL takes the game directory's owner, group and mode, the new list
// the owner and group and what the umask leaves of 0666, there being no other list.
TEST_F(GameOwner, ANewMailAndListAreTheGamesUsers) {
  sc.MakeGame(NamedPlanets(3), false);
  GiveGame("", 0750);
  EXPECT_EQ(sc.Run("i<Enter><Enter><Enter>q"), 0) << sc.ScreenText();
  EXPECT_FALSE(sc.WaitingWith("WORLD INSTALLED.").empty()) << sc.ScreenText();
  ExpectTheGames("MAIL", 0750);
  ExpectTheGames("MAIL/IGM2.DAT", 0666 & ~Umask());
  EXPECT_EQ(sc.List(2), sc.ModuleLine());
}

// A new list beside the game's others takes their mode, and an uninstall's new list keeps
// the owner, group and mode of the one it replaces.
TEST_F(GameOwner, AListIsMadeLikeTheGamesOtherLists) {
  sc.MakeGame(NamedPlanets(3));
  GiveGame("", 0750);
  GiveGame("MAIL", 0770);
  sc.WriteList(1, kOther);
  GiveGame("MAIL/IGM1.DAT", 0660);
  EXPECT_EQ(sc.Run("i<Enter><Enter><Enter>q"), 0) << sc.ScreenText();
  ExpectTheGames("MAIL/IGM2.DAT", 0660);

  sc.WriteList(1, kOther + sc.ModuleLine());
  sc.WriteMemo(sc.GameDos() + "\r\n1\r\n");
  EXPECT_EQ(sc.Run("u<Enter><Enter><Enter>q"), 0) << sc.ScreenText();
  EXPECT_FALSE(sc.WaitingWith("Found a copy and removed it").empty()) << sc.ScreenText();
  EXPECT_EQ(sc.List(1), kOther);
  ExpectTheGames("MAIL/IGM1.DAT", 0660);
}

// A sysop's own run, without root's rights, that finds nothing of ours in a list of root's:
// the list is left as it is, not copied over with one of the sysop's.
TEST_F(GameOwner, AnUninstallThatRemovesNothingLeavesTheListAlone) {
  sc.MakeGame(NamedPlanets(3));
  sc.WriteList(2, kOther);
  const struct stat before = StatOf(sc.GameHost("MAIL/IGM2.DAT"));
  ASSERT_EQ(before.st_uid, 0u);
  const auto code = sc.RunInChild("u<Enter><Enter>");
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 255) << "input ends at the pause";
  EXPECT_TRUE(Holds(sc.ChildScreen(), "that IGM is not installed on this planet."))
      << sc.ChildScreen();
  const struct stat after = StatOf(sc.GameHost("MAIL/IGM2.DAT"));
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one";
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(sc.List(2), kOther);
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
}

}  // namespace
