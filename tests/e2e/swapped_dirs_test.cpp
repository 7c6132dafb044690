// A root run beside the game's user, who owns the game's directory and may put a link of
// theirs as MAIL, or swap MAIL for one while the run goes on: no file of a directory that
// user may not write is created, moved, erased or written, whatever the moment.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "harness/scenario.h"
#include "harness/scenario_text.h"
#include "harness/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::TreeSnapshot;
using testing_support::Upper;

// A user no one on the test machine is: the game's, for these tests.
constexpr uid_t kGameUser = 54321;
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
constexpr char kInstall[] = "i<Enter><Enter><Enter>q";
constexpr char kUninstall[] = "u<Enter><Enter><Enter>q";

class SwappedDirs : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root runs beside another user's files";
    sc.MakeGame(NamedPlanets(3));
    sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
    sc.WriteList(2, kOther);
    ASSERT_EQ(chmod(sc.root.path().c_str(), 0711), 0);  // the way to the game, for its user
    // Root's own directory, that the game's user may not even look into, with a list of its
    // own name in it.
    sc.root.Write("ROOTS/IGM2.DAT", kOther);
    ASSERT_EQ(chmod(Roots().c_str(), 0700), 0);
    for (const char* game : {"", "MAIL", "MAIL/IGM2.DAT"})
      ASSERT_EQ(chown(sc.GameHost(game).c_str(), kGameUser, kGameUser), 0) << game;
    before_ = TreeSnapshot(Roots());
  }
  std::string Roots() const { return sc.root / "ROOTS"; }
  void ExpectRootsUntouched() {
    EXPECT_EQ(TreeSnapshot(Roots()), before_);
    struct stat st {};
    ASSERT_EQ(stat(Roots().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }

  Scenario sc;
  std::string before_;
};

struct LinkCase {
  const char* what;
  uid_t link_owner;  // of the link put as MAIL
  uid_t dir_owner;   // of the directory it leads to
  bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.what;
}

class MailAsALink : public SwappedDirs, public testing::WithParamInterface<LinkCase> {};

// MAIL is a link to a directory elsewhere: followed where the link is root's or its target's
// owner's, refused (the install cannot open the list, the uninstall finds no MAIL that takes
// files) where the game's user put it before a directory of someone else.
TEST_P(MailAsALink, IsFollowedOnlyWhereItsOwnerMayWriteThere) {
  const LinkCase& c = GetParam();
  ASSERT_EQ(chown(Roots().c_str(), c.dir_owner, c.dir_owner), 0);
  ASSERT_EQ(chown((Roots() + "/IGM2.DAT").c_str(), c.dir_owner, c.dir_owner), 0);
  before_ = TreeSnapshot(Roots());
  fs::remove_all(sc.GameHost("MAIL"));
  fs::create_symlink(Roots(), sc.GameHost("MAIL"));
  ASSERT_EQ(lchown(sc.GameHost("MAIL").c_str(), c.link_owner, c.link_owner), 0);
  const std::string list = Upper(sc.GameDos()) + "MAIL\\IGM2.DAT";

  const int installed = sc.Run(kInstall);
  if (c.followed) {
    EXPECT_EQ(installed, 0) << sc.ScreenText();
    EXPECT_EQ(sc.root.Read("ROOTS/IGM2.DAT"), kOther + sc.ModuleLine());
    EXPECT_EQ(sc.Run(kUninstall), 0) << sc.ScreenText();
    EXPECT_EQ(sc.root.Read("ROOTS/IGM2.DAT"), kOther);
    return;
  }
  EXPECT_EQ(installed, 103) << sc.ScreenText();
  EXPECT_TRUE(Holds(sc.ScreenText(), "Runtime error 103 at " + list + ".")) << sc.ScreenText();
  // MAIL takes no new file here: the directory is asked for again, until the keys end.
  EXPECT_EQ(sc.Run(kUninstall), 255) << sc.ScreenText();
  EXPECT_FALSE(Holds(sc.ScreenText(), "Found a copy")) << sc.ScreenText();
  ExpectRootsUntouched();
}

const LinkCase kLinkCases[] = {
    {"TheGameUsersToRoots", kGameUser, 0, false},
    {"RootsToRoots", 0, 0, true},
    {"TheGameUsersToTheirOwn", kGameUser, kGameUser, true},
};

INSTANTIATE_TEST_SUITE_P(InTheGame, MailAsALink, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.what);
                         });

// For a few seconds the game's user exchanges MAIL with a link of theirs to root's
// directory, as fast as it can, while root installs and uninstalls: root's directory stays
// as it was, and nothing appears beside the game's directory.
TEST_F(SwappedDirs, MailSwappedForALinkMidRun) {
  const std::string game = sc.GameHost("");
  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kGameUser) != 0 || setuid(kGameUser) != 0) _exit(2);
    const int dir = open(game.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || symlinkat(Roots().c_str(), dir, "LINK") != 0) _exit(3);
    for (;;) renameat2(dir, "MAIL", dir, "LINK", RENAME_EXCHANGE);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    sc.Run(kInstall);
    sc.Run(kUninstall);
    runs += 2;
  }
  kill(swapper, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(swapper, &status, 0), swapper);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper could not start: " << WEXITSTATUS(status);
  EXPECT_GT(runs, 10);
  ExpectRootsUntouched();
  for (const auto& e : fs::directory_iterator(sc.root.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "GAME" || name == "HOME" || name == "ROOTS") << name;
  }
}

}  // namespace
