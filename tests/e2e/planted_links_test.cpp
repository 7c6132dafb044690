// A run beside links that another user planted in the game's MAIL directory, under the names
// the installer writes: the probe's TEST.TST, the uninstall's IGM<n>.BAK and the list
// IGM<n>.DAT itself. No link leads a write (or a read into a new list) to the file it names:
// run as root, as sysops run it, that file could be any on the host.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::Upper;

// A file of the host's that the game's user may not read, in the form of a list line, so
// that a copy of it into a list would show.
constexpr char kSecret[] = "Root's own|C:\\ROOT\\SECRET.EXE 0600\r\n";
constexpr char kOther[] = "`2Other World|C:\\OTHER\\OTHER.EXE\r\n";
constexpr char kInstall[] = "i<Enter><Enter><Enter>q";
constexpr char kUninstall[] = "u<Enter><Enter><Enter>q";

// What IGM2.DAT is afterwards.
enum class ListAfter { kAsItWas, kOurLine, kTheLink };

struct Planted {
  const char* what;
  const char* name;  // in MAIL
  bool to_secret;    // else to a name elsewhere that does not exist
  bool with_list;    // IGM2.DAT holds another module's line and ours first
  const char* keys;
  int code;           // the run's exit code
  const char* shows;  // on the screen at the end
  ListAfter list;
};

void PrintTo(const Planted& p, std::ostream* os) {
  *os << p.what;
}

class PlantedLinks : public testing::TestWithParam<Planted> {
 protected:
  void SetUp() override {
    sc.MakeGame(NamedPlanets(3));
    sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
    sc.root.Write("ELSEWHERE/secret", kSecret);
    ASSERT_EQ(chmod(Secret().c_str(), 0600), 0);
    ASSERT_EQ(lstat(Secret().c_str(), &before_), 0);
  }

  std::string Secret() const { return sc.root / "ELSEWHERE/secret"; }
  std::string Mail(const std::string& name) const { return sc.GameHost("MAIL/" + name); }
  std::string Message(const Planted& p) const {
    const std::string at = Upper(sc.GameDos()) + "MAIL\\" + p.name;
    std::string s = p.shows;
    const std::size_t here = s.find("%AT%");
    if (here != std::string::npos) s.replace(here, 4, at);
    return s;
  }

  Scenario sc;
  struct stat before_ {};
};

TEST_P(PlantedLinks, NothingReachesTheFileALinkNames) {
  const Planted& p = GetParam();
  if (p.with_list) sc.WriteList(2, kOther + sc.ModuleLine());
  const std::string target = p.to_secret ? Secret() : sc.root / "ELSEWHERE/new";
  fs::create_symlink(target, Mail(p.name));

  EXPECT_EQ(sc.Run(p.keys), p.code) << sc.ScreenText();
  // Shown at the end, or at the pause that followed it.
  EXPECT_TRUE(Holds(sc.ScreenText(), Message(p)) || !sc.WaitingWith(Message(p)).empty())
      << sc.ScreenText();
  if (p.list == ListAfter::kAsItWas) {
    EXPECT_EQ(sc.List(2), kOther + sc.ModuleLine());
  } else if (p.list == ListAfter::kOurLine) {
    EXPECT_EQ(sc.List(2), sc.ModuleLine());
  }

  // The file the link names: byte for byte, mode and owner as they were; nothing new
  // beside it.
  struct stat after {};
  ASSERT_EQ(lstat(Secret().c_str(), &after), 0);
  EXPECT_EQ(sc.root.Read("ELSEWHERE/secret"), kSecret);
  EXPECT_EQ(after.st_mode, before_.st_mode);
  EXPECT_EQ(after.st_uid, before_.st_uid);
  EXPECT_EQ(after.st_ino, before_.st_ino);
  EXPECT_FALSE(sc.root.Exists("ELSEWHERE/new"));
  // The link is left as it was found, and is the only link; every other name in MAIL is a
  // plain file, none holding what the link names.
  EXPECT_TRUE(fs::is_symlink(Mail(p.name)));
  EXPECT_EQ(fs::read_symlink(Mail(p.name)), target);
  for (const auto& e : fs::recursive_directory_iterator(sc.root.path())) {
    if (e.path() == Mail(p.name) || e.path() == Secret() || e.is_directory()) continue;
    EXPECT_TRUE(e.is_regular_file() && !e.is_symlink()) << e.path();
    EXPECT_FALSE(Holds(sc.root.Read(fs::relative(e.path(), sc.root.path())), "SECRET.EXE"))
        << e.path();
  }
}

const Planted kPlanted[] = {
    // The probe makes a name of its own and leaves the link alone.
    {"ProbeNameToAFile", "TEST.TST", true, false, kInstall, 0, "WORLD INSTALLED.",
     ListAfter::kOurLine},
    {"ProbeNameToNowhere", "TEST.TST", false, false, kInstall, 0, "WORLD INSTALLED.",
     ListAfter::kOurLine},
    // The copy is made only under a name made new: the link keeps the uninstall from
    // starting, the list stays as it is.
    {"CopyNameToAFile", "IGM2.BAK", true, true, kUninstall, 5, "Runtime error 5 at %AT%.",
     ListAfter::kAsItWas},
    {"CopyNameToNowhere", "IGM2.BAK", false, true, kUninstall, 5, "Runtime error 5 at %AT%.",
     ListAfter::kAsItWas},
    {"CopyNameBesideAnInstall", "IGM2.BAK", true, false, kInstall, 0, "WORLD INSTALLED.",
     ListAfter::kOurLine},
    // The list itself: nothing is read through it, appended through it or made in its place.
    {"ListToAFileInstall", "IGM2.DAT", true, false, kInstall, 103, "Runtime error 103 at %AT%.",
     ListAfter::kTheLink},
    {"ListToNowhereInstall", "IGM2.DAT", false, false, kInstall, 103, "Runtime error 103 at %AT%.",
     ListAfter::kTheLink},
    {"ListToAFileUninstall", "IGM2.DAT", true, false, kUninstall, 5, "Runtime error 5 at %AT%.",
     ListAfter::kTheLink},
};

INSTANTIATE_TEST_SUITE_P(InMail, PlantedLinks, testing::ValuesIn(kPlanted),
                         [](const testing::TestParamInfo<Planted>& info) {
                           return std::string(info.param.what);
                         });

}  // namespace
