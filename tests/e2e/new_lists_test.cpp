// A root run beside lists the game's user may have shaped: a list that is a hard link to a
// file elsewhere is never written or copied; a new list appears whole (its line in it) or
// not at all, whatever stops the run; and it is always writable by its owner, however
// read-only the lists beside it are.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "harness/game_site.h"
#include "harness/run_process.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"
#include "harness/shell_helpers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::GameSite;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::OnPath;
using testing_support::RunProcess;
using testing_support::Scenario;
using testing_support::Upper;

constexpr char kSecret[] = "Root's own|C:\\ROOT\\SECRET.EXE 0600\r\n";
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
constexpr char kInstall[] = "i<Enter><Enter><Enter>q";
constexpr char kUninstall[] = "u<Enter><Enter><Enter>q";

struct Linked {
  const char* what;
  const char* name;  // in MAIL, a second name of the secret file
  bool ours_in_secret;
  bool with_list;  // IGM2.DAT, a plain file, holds another module's line and ours
  const char* keys;
  int code;
  const char* shows;  // %AT% is the linked name's DOS name
};

void PrintTo(const Linked& l, std::ostream* os) {
  *os << l.what;
}

class HardLinkedList : public testing::TestWithParam<Linked> {};

// The file the second name leads to stays byte for byte, with its mode and its two names;
// nothing new in MAIL holds any of it.
TEST_P(HardLinkedList, NothingIsWrittenOrCopiedThroughIt) {
  const Linked& l = GetParam();
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  const std::string text = l.ours_in_secret ? kSecret + sc.ModuleLine() : kSecret;
  sc.root.Write("ELSEWHERE/secret", text);
  const std::string secret = sc.root / "ELSEWHERE/secret";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string name = sc.GameHost(std::string("MAIL/") + l.name);
  // Root may link any file (protected_hardlinks or not), as a game's user could where the
  // host lets it.
  if (l.with_list) sc.WriteList(2, kOther + sc.ModuleLine());
  ASSERT_EQ(link(secret.c_str(), name.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(secret.c_str(), &before), 0);

  EXPECT_EQ(sc.Run(l.keys), l.code) << sc.ScreenText();
  std::string shows = l.shows;
  if (const std::size_t at = shows.find("%AT%"); at != std::string::npos)
    shows.replace(at, 4, Upper(sc.GameDos()) + "MAIL\\" + l.name);
  EXPECT_TRUE(Holds(sc.ScreenText(), shows) || !sc.WaitingWith(shows).empty()) << sc.ScreenText();

  struct stat after {};
  ASSERT_EQ(stat(secret.c_str(), &after), 0);
  EXPECT_EQ(sc.root.Read("ELSEWHERE/secret"), text);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_nlink, 2u) << "both names are still there";
  if (l.with_list) {
    EXPECT_EQ(sc.List(2), kOther + sc.ModuleLine());
  }
  for (const auto& e : fs::directory_iterator(sc.GameHost("MAIL"))) {
    if (e.path() == name) continue;
    EXPECT_FALSE(Holds(sc.root.Read(fs::relative(e.path(), sc.root.path())), "SECRET.EXE"))
        << e.path();
  }
}

const Linked kLinked[] = {
    // As for a link in the list's place: the list cannot be opened.
    {"ListInstall", "IGM2.DAT", false, false, kInstall, 103, "Runtime error 103 at %AT%."},
    {"ListUninstall", "IGM2.DAT", true, false, kUninstall, 5, "Runtime error 5 at %AT%."},
    // The copy's name is made new, and another file's name is not erased to make room.
    {"CopyNameUninstall", "IGM2.BAK", false, true, kUninstall, 5, "Runtime error 5 at %AT%."},
};

INSTANTIATE_TEST_SUITE_P(InMail, HardLinkedList, testing::ValuesIn(kLinked),
                         [](const testing::TestParamInfo<Linked>& info) {
                           return std::string(info.param.what);
                         });

// A disk that takes not even the line: no list is left where there was none, and the one
// that was there is as it was.
TEST(NewList, AFailedFirstWriteLeavesNoList) {
  for (const bool had_list : {false, true}) {
    SCOPED_TRACE(had_list ? "a list was there" : "no list was there");
    Scenario sc;
    sc.MakeGame(NamedPlanets(3));
    sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
    if (had_list) sc.WriteList(2, kOther);
    const long room = had_list ? static_cast<long>(sizeof kOther) + 5 : 5;
    const auto code = sc.RunInChild(kInstall, Scenario::ChildOptions::FullDisk(room));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 101) << sc.ChildScreen();
    EXPECT_TRUE(
        Holds(sc.ChildScreen(), "Runtime error 101 at " + Upper(sc.GameDos()) + "MAIL\\IGM2.DAT."))
        << sc.ChildScreen();
    if (had_list) {
      EXPECT_EQ(sc.List(2), kOther);
    } else {
      EXPECT_FALSE(sc.ListExists(2));
    }
    for (const auto& e : fs::directory_iterator(sc.GameHost("MAIL")))
      EXPECT_EQ(e.path().filename().string().rfind(".duskcfg", 0), std::string::npos) << e.path();
  }
}

// Killed as the new list's line is written (a scripted run writes nothing else before its
// end): the list is not there at all. An empty one would count as a planet with a list,
// and change what later runs answer.
TEST(NewList, ARunKilledBeforeItsNameLeavesNoList) {
  const std::string strace = OnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  if (RunProcess({strace, "-o", "/dev/null", "/bin/true"}, "").exit_code != 0)
    GTEST_SKIP() << "strace may not trace here";
  GameSite site;
  site.WriteMemo(2);
  fs::remove(site.Host("GAME/MAIL/IGM2.DAT"));
  const auto r = RunProcess({strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                             "inject=write:signal=KILL:when=1", site.Host("DUSK/duskcfg")},
                            "i\r\r\rq", site.Host("GAME"));
  EXPECT_EQ(r.signal, SIGKILL) << r.out << r.err;
  EXPECT_FALSE(fs::exists(site.Host("GAME/MAIL/IGM2.DAT")));
  for (const auto& e : fs::directory_iterator(site.Host("GAME/MAIL")))
    EXPECT_NE(fs::file_size(e.path()), 0u) << e.path() << " is empty";
}

// A read-only list beside it: the new list is still its owner's to write, so the next
// uninstall takes the line out again.
TEST(NewList, IsWritableByItsOwnerBesideAReadOnlyOne) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  sc.WriteList(3, kOther);
  ASSERT_EQ(chmod(sc.GameHost("MAIL/IGM3.DAT").c_str(), 0444), 0);
  sc.WriteMemo(sc.GameDos() + "\r\n1\r\n");
  EXPECT_EQ(sc.Run(kInstall), 0) << sc.ScreenText();
  struct stat st {};
  ASSERT_EQ(stat(sc.GameHost("MAIL/IGM1.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(sc.Run(kUninstall), 0) << sc.ScreenText();
  EXPECT_FALSE(sc.WaitingWith("Found a copy and removed it").empty()) << sc.ScreenText();
  EXPECT_FALSE(sc.ListExists(1));
}

}  // namespace
