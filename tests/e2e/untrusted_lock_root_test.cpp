// A dosemu2 lock root that is a link, another user's, open to others, or with links for its
// groups: the installer says so, naming the root, before it takes the screen, and nothing
// is written there or through its links. Turned so after the start, every lock there is
// refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "emulators/emulator_hook.h"
#include "harness/background_process.h"
#include "harness/run_process.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"
#include "harness/scratch_dir.h"
#include "harness/tree_snapshot.h"

namespace {

using testing_support::BackgroundProcess;
using testing_support::BuiltProgram;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::TreeSnapshot;

constexpr char kList[] = "`4Pirate `%Cove|C:\\DOORS\\COVE\\COVE.EXE *\r\n";

// The module's directory with the installer and its memo, a game of three planets with a
// list on planet 2, and a dosemu2 lock root reached directly and through a link.
struct Site {
  Site() {
    dir.MakeDir("DUSK");
    dir.MakeDir("GAME/MAIL");
    dir.MakeDir("locks");
    std::filesystem::copy_file(BuiltProgram("duskcfg"), dir / "DUSK/duskcfg");
    ProcessResult r = RunProcess({BuiltProgram("orbits-sim"), "make", dir / "GAME", "3"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    dir.Write("GAME/MAIL/IGM2.DAT", kList);
    dir.Write("DUSK/DUSKIGM.DAT", platform::dos::DosStyle(dir / "GAME") + "\\\r\n2\r\n");
    EXPECT_EQ(symlink((dir / "locks").c_str(), (dir / "link").c_str()), 0);
  }
  // I, Enter at the directory, Y (Enter) at the offer: an install on planet 2.
  ProcessResult Install(const std::string& root) {
    return RunProcess({"/usr/bin/env", "DUSK_SHARE=dosemu2=" + root, dir / "DUSK/duskcfg"}, "i\r\r",
                      dir / "DUSK");
  }
  // The same, with what it says on stderr ahead of its output.
  ProcessResult InstallSaying(const std::string& root) {
    return RunProcess(
        {"/bin/sh", "-c", "DUSK_SHARE=dosemu2=\"$0\" exec \"$@\" 2>&1", root, dir / "DUSK/duskcfg"},
        "i\r\r", dir / "DUSK");
  }
  ScratchDir dir;
};

TEST(UntrustedLockRoot, ALinkInTheRootsPlaceStopsBeforeTheGamesFilesAreTouched) {
  Site site;
  // A dosemu2 node holds the list read/write, deny all, through the link.
  BackgroundProcess node({BuiltProgram("dosemu2-peer"), site.dir / "link", "open",
                          site.dir / "GAME/MAIL/IGM2.DAT", "0x12", "30"});
  ASSERT_EQ(node.FirstLine(), "holding\n");

  ProcessResult r = site.Install(site.dir / "link");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(r.out, "");  // said on stderr, before the screen
  EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), kList);
  EXPECT_FALSE(site.dir.Exists("DUSK/DUSKIGM.$$$"));

  // Given as the directory itself, the node's hold is seen: the list is left alone.
  r = site.Install(site.dir / "locks");
  EXPECT_EQ(r.exit_code, 103) << r.out;
  EXPECT_EQ(site.dir.Read("GAME/MAIL/IGM2.DAT"), kList);
  node.Kill();

  // With the node gone, the same root lets the install through.
  r = site.Install(site.dir / "locks");
  EXPECT_EQ(r.exit_code, 255) << r.out;  // the input runs out at the pause
  EXPECT_NE(r.out.find("  WORLD INSTALLED.\n"), std::string::npos) << r.out;
}

// A root run beside roots that others could have prepared: another user's with both groups
// linked to a directory elsewhere, a group-writable one with the same links, root's sticky
// one (as /tmp) with its mutex group a link, and one of ours with its marker group a link.
// Each stops the start with exit 1 and a message naming the root and why; the directory the
// links lead to is byte for byte as it was, and so are the game's files.
TEST(UntrustedLockRoot, UntrustedRootOrGroupsStopTheStartAndNothingIsWrittenThroughThem) {
  Site site;
  site.dir.Write("elsewhere/dosemu2_sh/keep", "kept\n");
  site.dir.Write("elsewhere/secret", "the host's own\n");
  const std::string elsewhere = site.dir / "elsewhere";
  const std::string before = TreeSnapshot(elsewhere);
  const std::string game = TreeSnapshot(site.dir / "GAME");
  auto link = [&](const std::string& p) { EXPECT_EQ(symlink(elsewhere.c_str(), p.c_str()), 0); };
  struct Case {
    const char* what;
    mode_t mode;
    bool foreign;  // given to nobody: only root may do that
    std::vector<const char*> links;
    const char* said;
  };
  const Case cases[] = {
      {"another user's",
       0755,
       true,
       {"dosemu2_sh", "dosemu2_ex"},
       "is owned by uid 65534, neither this user nor root"},
      {"group-writable",
       0775,
       false,
       {"dosemu2_sh", "dosemu2_ex"},
       "is writable by its group (mode 0775)"},
      {"sticky, open to all",
       01777,
       false,
       {"dosemu2_ex"},
       "has a dosemu2_ex that is a symbolic link"},
      {"ours", 0755, false, {"dosemu2_sh"}, "has a dosemu2_sh that is a symbolic link"},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.foreign && geteuid() != 0) continue;
    const std::string root = site.dir / ("root" + std::to_string(++n));
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(chmod(root.c_str(), c.mode), 0);
    for (const char* l : c.links) link(root + "/" + l);
    if (c.foreign) {
      ASSERT_EQ(chown(root.c_str(), 65534, 65534), 0);
    }

    ProcessResult r = site.InstallSaying(root);
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.out;
    EXPECT_EQ(r.out.rfind("duskcfg: the dosemu2 lock root " + root + " " + c.said, 0), 0u)
        << c.what << ": " << r.out;
    EXPECT_EQ(r.out.find("CANNOT LOCATE"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line, and no screen: " << r.out;
    EXPECT_EQ(TreeSnapshot(elsewhere), before) << c.what;
    EXPECT_EQ(TreeSnapshot(site.dir / "GAME"), game) << c.what;
  }
}

// Past the start, the root's marker group turns into a link to a directory elsewhere: every
// open, erase and rename of a game file is refused (5), never answered as a file that is
// not there, and an install run writes nothing: not through the link, not to the list.
TEST(UntrustedLockRoot, GroupTurnedIntoALinkAfterTheStartRefusesEveryLock) {
  testing_support::Scenario sc;
  sc.MakeGame(testing_support::NamedPlanets(3));
  sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  sc.WriteList(2, kList);
  sc.root.MakeDir("locks");
  sc.root.Write("elsewhere/keep", "kept\n");
  const std::string before = TreeSnapshot(sc.root / "elsewhere");
  platform::dos::EmulatorSettings settings;
  settings.dosbox_x = false;
  settings.dosemu2_roots = {sc.root / "locks"};
  ASSERT_TRUE(sc.dos.SetClaimHook(platform::dos::MakeEmulatorHook(settings)));
  ASSERT_EQ(symlink((sc.root / "elsewhere").c_str(), (sc.root / "locks/dosemu2_sh").c_str()), 0);

  const std::string list = sc.GameDos() + "MAIL\\IGM2.DAT";
  for (const std::string& name : {sc.GameDos() + "ORBITS.DAT", list}) {
    for (std::uint8_t mode : {0x00, 0x02, 0x20, 0x40}) {
      EXPECT_EQ(sc.dos.OpenHandle(name, mode).error, 5) << name << " mode " << int{mode};
    }
  }
  sc.dos.Names().Erase(list);
  EXPECT_EQ(sc.io.Take(), 5);
  sc.dos.Names().Rename(list, list + ".BAK");
  EXPECT_EQ(sc.io.Take(), 5);

  // The memo cannot be read either: a refusal, reported as one, never the defaults.
  std::string keys = "i";  // built in steps: GCC 12 at -O3 warns falsely on "i" + string&&
  keys += sc.TypeGameDir();
  keys += "<Enter><Enter>q";
  EXPECT_EQ(sc.Run(keys), 5);
  EXPECT_TRUE(testing_support::Holds(sc.ScreenText(), "Runtime error 5 at ")) << sc.ScreenText();
  EXPECT_FALSE(testing_support::Holds(sc.ScreenText(), "CANNOT LOCATE")) << sc.ScreenText();
  EXPECT_FALSE(testing_support::Holds(sc.ScreenText(), "INSTALLED")) << sc.ScreenText();
  EXPECT_EQ(TreeSnapshot(sc.root / "elsewhere"), before);
  EXPECT_EQ(sc.List(2), kList);
  EXPECT_EQ(TreeSnapshot(sc.root / "locks"), "dosemu2_sh " + std::to_string(S_IFLNK | 0777) + " " +
                                                 std::to_string(geteuid()) + " -> " +
                                                 sc.root / "elsewhere" + "\n");
}

}  // namespace
