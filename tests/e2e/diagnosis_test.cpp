// After a run-time error the DOS screen stays as it was, and stderr says in the host's terms
// what failed: the host path, what was being done, the host's reason, what to do.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "harness/game_site.h"
#include "harness/other_process.h"
#include "harness/run_process.h"
#include "harness/unused_user.h"

namespace {

using testing_support::GameSite;
using testing_support::HeldFile;
using testing_support::ProcessResult;
using testing_support::RunOptions;

using platform::ascii::Upper;

// The end of the screen as the DOS program leaves it, and nothing of ours in it.
void ExpectScreenEndsWith(const ProcessResult& r, const std::string& report) {
  // Two forms pass: the report is the whole output, or it starts a line of its own. Text that runs
  // straight into it, as in "abcRuntime error 5...", fails.
  EXPECT_TRUE(r.out == report + "\n" || r.out.ends_with("\n" + report + "\n")) << r.out;
  EXPECT_EQ(r.out.find("duskcfg:"), std::string::npos) << r.out;
}

// The parts are looked for separately and in no order, and each one missing is named in its own
// failure.
void ExpectSaid(const ProcessResult& r, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) EXPECT_NE(r.err.find(part), std::string::npos) << part;
  // One or two lines, each ours.
  const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
  // Newlines are counted, so a single message without its final newline counts as zero lines and
  // fails.
  EXPECT_TRUE(lines == 1 || lines == 2) << r.err;
  EXPECT_TRUE(r.err.starts_with("duskcfg: ")) << r.err;
}

// Install on the memo's planet: I, Enter at the directory, Enter at the offer.
constexpr char kInstall[] = "i\r\r";

struct Diagnosis : ::testing::Test {
  // The planet given here has to match the 2 in IGM2.DAT, which List() and ListReport() spell out.
  Diagnosis() { site.WriteMemo(2); }
  std::string List() const { return site.Host("GAME/MAIL/IGM2.DAT"); }
  // The same file as List(), in DOS form: code 103 gives "Runtime error 103 at ", the game
  // directory in capitals, then "\MAIL\IGM2.DAT.".
  std::string ListReport(int code) const {
    return "Runtime error " + std::to_string(code) + " at " + Upper(site.Dos("GAME")) +
           "\\MAIL\\IGM2.DAT.";
  }
  GameSite site;
};

TEST_F(Diagnosis, AListTheGameHolds) {
  site.dir.Write("GAME/MAIL/IGM2.DAT", "`9Stellar `%Bank|C:\\BANK\\BANK.EXE *\r\n");
  HeldFile node(List(), "0x12");
  // Without the hold the install would meet no obstacle, so the test stops here rather than fail
  // on the exit code.
  ASSERT_TRUE(node.Holding());
  const ProcessResult r = site.Run({}, kInstall);
  EXPECT_EQ(r.exit_code, 103);
  ExpectScreenEndsWith(r, ListReport(103));
  ExpectSaid(r, {List(), "held by another program", "orbits-sim", "let go of it"});
}

// A directory where a file belongs is said as it is: no wait or retry would change it.
TEST_F(Diagnosis, ADirectoryWhereAFileBelongs) {
  const struct {
    const char* dir;
    const char* keys;
    int code;
    const char* doing;
  } cases[] = {
      {"DUSK/DUSKIGM.DAT", "q", 5, "reading the memo file "},
      {"GAME/MAIL/IGM2.DAT", kInstall, 103, "opening the list "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    std::filesystem::remove(site.Host(c.dir));
    site.dir.MakeDir(c.dir);
    const ProcessResult r = site.Run({}, c.keys);
    EXPECT_EQ(r.exit_code, c.code);
    ExpectSaid(r, {c.doing + site.Host(c.dir), "it is a directory", "mv " + site.Host(c.dir)});
    EXPECT_EQ(r.err.find("let go"), std::string::npos) << r.err;
    std::filesystem::remove(site.Host(c.dir));
    site.WriteMemo(2);
  }
}

// A link planted as the list's copy stops the uninstall; what stands in the way is the link,
// not a program holding the file.
TEST_F(Diagnosis, ALinkPlantedWhereTheCopyGoes) {
  site.dir.Write("GAME/MAIL/IGM2.DAT", "`9Stellar `%Bank|C:\\BANK\\BANK.EXE *\r\n");
  site.dir.Write("elsewhere", "someone's\n");
  const std::string copy = site.Host("GAME/MAIL/IGM2.BAK");
  ASSERT_EQ(symlink(site.Host("elsewhere").c_str(), copy.c_str()), 0);
  const ProcessResult r = site.Run({}, "u\r\r");
  EXPECT_EQ(r.exit_code, 5);
  ExpectSaid(r, {copy, "symbolic link", "rm " + copy});
  // The link's target is unchanged, so nothing was written through the link.
  EXPECT_EQ(site.dir.Read("elsewhere"), "someone's\n");
}

// A root run beside a game whose user's dosemu2 made its lock groups open to that user's
// group (under umask 002): no lock there can be trusted, so every open of the game's files
// is refused, and the report names the group and why, not a program holding the file.
TEST_F(Diagnosis, TheGameUsersLockRootCannotBeTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs beside another user's game";
  testing_support::UnusedUser user;
  site.dir.Write("GAME/MAIL/IGM2.DAT", "`9Stellar `%Bank|C:\\BANK\\BANK.EXE *\r\n");
  user.Give(site.Host("GAME"));
  ASSERT_EQ(mkdir(user.root().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((user.root() + "/dosemu2_sh").c_str(), 0775), 0);
  ASSERT_EQ(chmod((user.root() + "/dosemu2_sh").c_str(), 0775), 0);
  user.Give(user.root());
  const ProcessResult r = site.Run({}, kInstall, {{"DUSK_SHARE="}});
  ExpectSaid(r, {site.Host("GAME/ORBITS.DAT"),
                 "the dosemu2 lock root " + user.root() +
                     " has a dosemu2_sh that is writable by its group (mode 0775)"});
  EXPECT_EQ(r.err.find("held by another program"), std::string::npos) << r.err;
}

// A list that is another name of a file elsewhere: said as what it is, not as held.
TEST_F(Diagnosis, AHardLinkAsTheList) {
  site.dir.Write("elsewhere", "someone's\n");
  std::filesystem::remove(List());
  ASSERT_EQ(link(site.Host("elsewhere").c_str(), List().c_str()), 0);
  const ProcessResult r = site.Run({}, kInstall);
  EXPECT_EQ(r.exit_code, 103);
  ExpectScreenEndsWith(r, ListReport(103));
  ExpectSaid(r, {List(), "has 2 names (hard links)", "-samefile " + List()});
  EXPECT_EQ(site.dir.Read("elsewhere"), "someone's\n");
}

// MAIL as a link of another user's to root's own directory: said as that link.
TEST_F(Diagnosis, ALinkOfAnotherUserAsMail) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs beside another user's links";
  constexpr uid_t kOtherUser = 54321;
  site.dir.MakeDir("ROOTS");
  const std::string mail = site.Host("GAME/MAIL");
  std::filesystem::remove_all(mail);
  ASSERT_EQ(symlink(site.Host("ROOTS").c_str(), mail.c_str()), 0);
  ASSERT_EQ(lchown(mail.c_str(), kOtherUser, kOtherUser), 0);
  const ProcessResult r = site.Run({}, kInstall);
  EXPECT_EQ(r.exit_code, 103);
  ExpectScreenEndsWith(r, ListReport(103));
  ExpectSaid(r, {mail + " is a symbolic link of user 54321 to " + site.Host("ROOTS") +
                     ", a directory of user 0",
                 "chown -h"});
  EXPECT_TRUE(std::filesystem::is_empty(site.Host("ROOTS")));
}

TEST_F(Diagnosis, AReadOnlyMailDirectory) {
  site.OpenToAll();
  // Mode 0555 still lets the directory be read and entered but not written. It is set after
  // OpenToAll(), so that it is the mode in force during the run.
  chmod(site.Host("GAME/MAIL").c_str(), 0555);
  RunOptions as_sysop;
  // Root passes permission checks whatever the mode, so the run has to give up its rights.
  as_sysop.unprivileged = true;
  const ProcessResult r = site.Run({}, kInstall, as_sysop);
  if (r.exit_code == 125) GTEST_SKIP() << "cannot give up root's rights";
  EXPECT_EQ(r.exit_code, 103);
  ExpectScreenEndsWith(r, ListReport(103));
  ExpectSaid(r, {"opening the list " + List(), "Permission denied",
                 "writing in the directory " + site.Host("GAME/MAIL"),
                 "write permission on " + site.Host("GAME/MAIL")});
}

TEST_F(Diagnosis, AFileSizeLimit) {
  // The shell sets the limit for itself and exec hands it on, leaving the test process unlimited.
  // "$0" is the argument after the script, the installer's path. Growing a file past the limit
  // also raises SIGXFSZ, which kills by default, so exit code 101 shows that the run outlived the
  // signal.
  const ProcessResult r = testing_support::RunProcess(
      {"/bin/sh", "-c", "ulimit -f 0; exec \"$0\"", site.Host("DUSK/duskcfg")}, kInstall,
      site.Host("GAME"));
  EXPECT_EQ(r.exit_code, 101);
  ExpectScreenEndsWith(r, ListReport(101));
  ExpectSaid(r,
             {"appending the module's line to the list " + List(), "File too large", "ulimit -f"});
}

TEST_F(Diagnosis, AFullDisk) {
  namespace fs = std::filesystem;
  const std::string disk = site.Host("disk");
  fs::create_directories(disk);
  // The mount is tried only as root, since && stops at the first failed condition.
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here";
  // Declared once the mount has succeeded, so it also unmounts when an ASSERT or a skip leaves the
  // test early, and before the fixture's site is destroyed. MNT_DETACH works even if the mount is
  // still busy.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  ASSERT_EQ(testing_support::RunProcess(
                {testing_support::BuiltProgram("orbits-sim"), "make", disk + "/GAME", "3"}, "")
                .exit_code,
            0);
  // The game and its MAIL are made while there is still room, so that what fails later is the
  // write to the list.
  fs::create_directories(disk + "/GAME/MAIL");
  {
    // The inner block closes the filler before the installer starts. The loop ends when a write
    // fails: 256k holds at most 64 blocks of 4096 bytes.
    std::ofstream fill(disk + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size())) {
    }
  }
  // A backspace, then the path: the run works on the mounted game instead of the directory the
  // memo offers.
  const ProcessResult r = site.Run({}, "i\x08" + std::string(disk) + "/GAME\r\r");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_TRUE(r.out.ends_with("\\MAIL\\IGM2.DAT.\n")) << r.out;
  ExpectSaid(r, {disk + "/GAME/MAIL/IGM2.DAT", "No space left on device", "free some space"});
}

TEST_F(Diagnosis, ADamagedMemo) {
  site.dir.Write("DUSK/DUSKIGM.DAT", Upper(site.Dos("GAME")) + "\\\r\ntwo\r\n");
  const ProcessResult r = site.Run({}, "q");
  EXPECT_EQ(r.exit_code, 106);
  ExpectScreenEndsWith(r, "Runtime error 106 at " + site.Dos("DUSK") + "\\DUSKIGM.DAT line 2.");
  ExpectSaid(r, {"reading line 2 of the memo file " + site.Host("DUSK/DUSKIGM.DAT"),
                 "line 2 is \"two\", not a planet number", "delete the file"});
}

// The module's line goes in; only the memo cannot be written afterwards.
TEST_F(Diagnosis, AnUnwritableMemo) {
  site.OpenToAll();
  // Both modes matter: in a writable directory, a read-only memo could still be replaced by a
  // rename.
  chmod(site.Host("DUSK").c_str(), 0555);
  chmod(site.Host("DUSK/DUSKIGM.DAT").c_str(), 0444);
  RunOptions as_sysop;
  as_sysop.unprivileged = true;
  const ProcessResult r = site.Run({}, kInstall, as_sysop);
  if (r.exit_code == 125) GTEST_SKIP() << "cannot give up root's rights";
  EXPECT_EQ(r.exit_code, 5);
  ExpectScreenEndsWith(r, "Runtime error 5 at " + site.Dos("DUSK") + "\\DUSKIGM.DAT.");
  // The list has the module's line although the run failed, which places the error after the
  // install step.
  EXPECT_NE(site.dir.Read("GAME/MAIL/IGM2.DAT").find("DUSK.EXE"), std::string::npos);
  ExpectSaid(r, {"writing the memo file " + site.Host("DUSK/DUSKIGM.DAT"), "Permission denied",
                 "writing in the directory " + site.Host("DUSK"),
                 "the module's line is in the planet's list already"});
}

}  // namespace
