// One operation's directories: found once and held, so that whatever the way there leads to
// meanwhile, the operation's files all land in the directories it began in; the next
// operation finds the way afresh.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "dos/host_files.h"
#include "dosbase/dos_constants.h"
#include "harness/dos_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* label;
  const char* host;  // the host's spelling of the DOS names GAMES\MAIL
  bool in_operation;
};

class OperationFiles : public testing_support::DosFixture {
 protected:
  void Write(const char* name, const std::string& text) {
    const platform::DosReply made = dos.CreateNewHandle(name, 0);
    ASSERT_EQ(made.error, 0) << name;
    const auto handle = static_cast<std::uint16_t>(made.value);
    ASSERT_EQ(dos.WriteHandle(handle, text.data(), static_cast<std::uint16_t>(text.size())).error,
              0);
    ASSERT_EQ(dos.CloseHandle(handle), 0);
  }
  void Read(const char* name) {
    const platform::DosReply opened = dos.OpenHandle(name, platform::dos::kCompatRead);
    ASSERT_EQ(opened.error, 0) << name;
    ASSERT_EQ(dos.CloseHandle(static_cast<std::uint16_t>(opened.value)), 0);
  }
};

class OperationDirs : public OperationFiles, public testing::WithParamInterface<Case> {};
using HeldUpdateLock = OperationFiles;

// The sysop (or anyone) moves the way aside in the middle and puts a new one in its place.
TEST_P(OperationDirs, AWayMovedAsideMidwayLeadsNowhereElse) {
  const Case c = GetParam();
  const std::string mail = c.host;
  const std::string games = mail.substr(0, mail.find('/'));
  dir.Write(mail + "/IGM1.DAT", "list");
  if (c.in_operation) dos.Names().BeginOperation();

  Read("GAMES\\MAIL\\IGM1.DAT");
  fs::rename(dir / games, dir / "Old");
  dir.MakeDir(mail);
  Write("GAMES\\MAIL\\IGM1.BAK", "copy");
  dos.Names().Rename("GAMES\\MAIL\\IGM1.BAK", "GAMES\\MAIL\\IGM2.DAT");
  ASSERT_EQ(io.Take(), 0);
  Read("GAMES\\MAIL\\IGM2.DAT");

  const std::string began = "Old" + mail.substr(games.size());
  const std::string landed = c.in_operation ? began : mail;
  EXPECT_EQ(dir.Read(landed + "/IGM2.DAT"), "copy");
  EXPECT_FALSE(dir.Exists((c.in_operation ? mail : began) + "/IGM2.DAT"))
      << "the operation's files are split between two directories";
  EXPECT_FALSE(dir.Exists(landed + "/IGM1.BAK"));

  // The next operation (or, without them, the next lookup) finds the way as it is now.
  if (c.in_operation) dos.Names().BeginOperation();
  Write("GAMES\\MAIL\\IGM3.DAT", "new");
  EXPECT_EQ(dir.Read(mail + "/IGM3.DAT"), "new");
  EXPECT_EQ(dos.Names().KindOf("GAMES\\MAIL\\IGM1.DAT", platform::LinkRule::kRefuse),
            platform::FileKind::kAbsent);
  dos.Names().EndOperation();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OperationDirs,
    testing::Values(Case{"FoundWithoutCase", "Games/Mail", true},
                    Case{"UnderItsOwnSpelling", "GAMES/MAIL", true},
                    Case{"FoundWithoutCaseBetweenOperations", "Games/Mail", false},
                    Case{"UnderItsOwnSpellingBetweenOperations", "GAMES/MAIL", false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

struct Below {
  const char* label;
  const char* top;    // the host's spelling of the DOS name A, held first
  const char* lower;  // the host's spelling of the DOS names B\C under it
  bool from_inside;   // the names below are given relative to A, made the current directory
};

class BelowAHeldDirectory : public OperationFiles, public testing::WithParamInterface<Below> {};

// Directories more than one level below a held one, reached for the first time after it was
// moved aside: found in the held one, as the rest of the operation's files are.
TEST_P(BelowAHeldDirectory, IsReachedThroughItNotThroughItsPath) {
  const Below c = GetParam();
  const std::string top = c.top, lower = top + "/" + c.lower;
  dir.Write(top + "/X.DAT", "list");
  dir.Write(lower + "/OLD.DAT", "old");
  dos.Names().BeginOperation();
  Read("A\\X.DAT");
  if (c.from_inside) {
    dos.Names().ChDir("A");
    ASSERT_EQ(io.Take(), 0);
  }
  fs::rename(dir / top, dir / "Old");
  dir.Write(lower + "/NEW.DAT", "new");

  const std::string below = c.from_inside ? "B\\C\\" : "A\\B\\C\\";
  Write((below + "IGM2.DAT").c_str(), "copy");
  Read((below + "OLD.DAT").c_str());
  const std::string began = "Old/" + std::string(c.lower);
  EXPECT_EQ(dir.Read(began + "/IGM2.DAT"), "copy");
  EXPECT_FALSE(dir.Exists(lower + "/IGM2.DAT"))
      << "the operation's files are split between two directories";
  dos.Names().EndOperation();
}

INSTANTIATE_TEST_SUITE_P(Ways, BelowAHeldDirectory,
                         testing::Values(Below{"UnderTheirOwnSpellings", "A", "B/C", false},
                                         Below{"FoundWithoutCase", "a", "b/c", false},
                                         Below{"FromInsideIt", "A", "B/C", true}),
                         [](const testing::TestParamInfo<Below>& info) {
                           return std::string(info.param.label);
                         });

// Whether another process could take the update lock of `path` now.
bool OthersCanLock(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The update lock of a directory the operation holds is taken on the operation's own
// descriptor, and let go when the lock is, not when the operation ends.
TEST_F(HeldUpdateLock, EndsWithTheLockNotWithTheOperation) {
  dir.Write("Games/Mail/IGM1.DAT", "list");
  dos.Names().BeginOperation();
  Read("GAMES\\MAIL\\IGM1.DAT");
  {
    platform::dos::UpdateLock update;
    ASSERT_EQ(dos.Names().LockForUpdate("GAMES\\MAIL\\IGM1.DAT", update, 0), 0);
    EXPECT_FALSE(OthersCanLock(dir / "Games/Mail"));
  }
  EXPECT_TRUE(OthersCanLock(dir / "Games/Mail"));
  Read("GAMES\\MAIL\\IGM1.DAT");
  dos.Names().EndOperation();
}

}  // namespace
