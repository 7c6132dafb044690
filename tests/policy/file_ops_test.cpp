#include "policy/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dos/dos_names.h"
#include "harness/files_fixture.h"
#include "harness/other_process.h"

namespace {

using platform::Str255;
using policy::ProgramDirOf;
using testing_support::FilesFixture;
using testing_support::HeldFile;
using testing_support::InChild;

class FileOps : public FilesFixture {};

TEST_F(FileOps, FileExistsOnlyForAFileItCanOpen) {
  dir.Write("ORBITS.DAT", "x");
  dir.MakeDir("MAIL");
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"ORBITS.DAT", true}, {"orbits.dat", true},      {"MISSING.DAT", false},
      {"MAIL", false},      {"NOWHERE\\X.DAT", false}, {"Q:\\ORBITS.DAT", false},
      {"", false},
  };
  for (const auto& c : cases) {
    dos.SetOpenMode(0x02);
    EXPECT_EQ(ops.FileExists(c.name), c.exists) << c.name;
    EXPECT_EQ(io().Pending(), 0) << c.name;
    EXPECT_EQ(dos.OpenMode(), 0x40) << c.name;
    EXPECT_EQ(dos.OpenHandleCount(), 0u) << c.name;
  }
  // A refusal counts as absence: here another open denies everyone.
  platform::DosReply held = dos.OpenHandle("ORBITS.DAT", 0x10);
  ASSERT_EQ(held.error, 0);
  EXPECT_FALSE(ops.FileExists("ORBITS.DAT"));
  EXPECT_EQ(io().Pending(), 0);
  dos.CloseHandle(static_cast<std::uint16_t>(held.value));
}

TEST_F(FileOps, EraseFileLeavesARefusalPending) {
  dir.Write("A.DAT", "a");
  ops.EraseFile("A.DAT");
  EXPECT_EQ(io().Take(), 0);
  EXPECT_FALSE(dir.Exists("A.DAT"));

  ops.EraseFile("A.DAT");  // gone already: no code
  EXPECT_EQ(io().Take(), 0);

  dir.Write("HELD.DAT", "h");
  platform::DosReply held = dos.OpenHandle("HELD.DAT", 0x40);
  ASSERT_EQ(held.error, 0);
  ops.EraseFile("HELD.DAT");
  EXPECT_EQ(io().Take(), 5);
  EXPECT_EQ(dir.Read("HELD.DAT"), "h");
  dos.CloseHandle(static_cast<std::uint16_t>(held.value));
}

TEST_F(FileOps, DirWritableProbesWithTestTst) {
  dir.MakeDir("MAIL");
  EXPECT_TRUE(ops.DirWritable(Str255(DosName("MAIL"))));
  EXPECT_FALSE(dir.Exists("MAIL/TEST.TST"));
  // A TEST.TST that is there (anyone's, or a link to any file of the host) is left as it
  // is; the probe is a name of the run's own, gone again afterwards.
  dir.Write("MAIL/TEST.TST", "old probe");
  EXPECT_TRUE(ops.DirWritable("MAIL"));
  EXPECT_EQ(dir.Read("MAIL/TEST.TST"), "old probe");
  std::filesystem::remove(dir / "MAIL/TEST.TST");
  dir.Write("ELSEWHERE.TXT", "the host's");
  std::filesystem::create_symlink(dir / "ELSEWHERE.TXT", dir / "MAIL/TEST.TST");
  EXPECT_TRUE(ops.DirWritable("MAIL"));
  EXPECT_EQ(dir.Read("ELSEWHERE.TXT"), "the host's");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "MAIL/TEST.TST"));
  std::filesystem::remove(dir / "MAIL/TEST.TST");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "MAIL"));
  EXPECT_EQ(io().Pending(), 0);

  // Too long for its probe's name: no cut name is ever made, emptied or erased.
  const std::string deep(247, 'D');
  dir.Write(deep + "/TEST.TS", "keep");  // what the cut name would open
  EXPECT_FALSE(ops.DirWritable(Str255(deep)));
  EXPECT_EQ(dir.Read(deep + "/TEST.TS"), "keep");

  // A missing directory: false, nothing made, nothing pending.
  EXPECT_FALSE(ops.DirWritable(Str255(DosName("GAMES/MAIL"))));
  EXPECT_FALSE(dir.Exists("GAMES"));
  EXPECT_EQ(io().Pending(), 0);
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

TEST_F(FileOps, DirWritableOfAReadOnlyDirectoryIsFalse) {
  dir.MakeDir("MAIL");
  dir.MakeDir("OPEN");
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "MAIL").c_str(), 0555), 0);
  ASSERT_EQ(chmod((dir / "OPEN").c_str(), 0777), 0);
  const auto result = InChild([&] {
    const bool read_only = ops.DirWritable("MAIL");
    const bool open = ops.DirWritable("OPEN");  // the child can write where it may
    return (read_only ? 1 : 0) | (open ? 0 : 2) | (io().Pending() != 0 ? 4 : 0);
  });
  if (!result) GTEST_SKIP() << "cannot give up the rights of root";
  EXPECT_EQ(*result, 0);
  EXPECT_FALSE(dir.Exists("MAIL/TEST.TST"));
}

TEST_F(FileOps, MakePathCreatesEveryMissingLevel) {
  const std::string root = DosName("");       // "C:\tmp\dusk.X\"
  const std::string rooted = root.substr(2);  // the same without its drive
  const struct {
    const char* what;
    std::string path;
    const char* made;  // the deepest directory that must exist afterwards
  } cases[] = {
      {"absolute, one level there", root + "GAMES\\ORB\\MAIL", "GAMES/ORB/MAIL"},
      {"relative to the current directory", "DOORS\\GAMES\\MAIL", "DOORS/GAMES/MAIL"},
      {"with its final backslash", "FINAL\\", "FINAL"},
      {"slashes separate too", "SL/A/B", "SL/A/B"},
      {"from the root of the drive", rooted + "ROOTED\\MAIL", "ROOTED/MAIL"},
      {"any depth", "D/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/21/22",
       "D/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/21/22"},
  };
  dir.MakeDir("GAMES");
  const std::string start = dos.Names().CurrentDir();
  for (const auto& c : cases) {
    ops.MakePath(Str255(c.path));
    EXPECT_EQ(io().Pending(), 0) << c.what;
    EXPECT_TRUE(dir.Exists(c.made)) << c.what;
    EXPECT_EQ(dos.Names().CurrentDir(), start) << c.what;
  }
  // Only below the current directory: the rooted form did not land there twice.
  EXPECT_FALSE(dir.Exists(rooted.substr(1) + "ROOTED"));

  // All there already: nothing made, nothing pending.
  ops.MakePath(Str255(root + "GAMES\\ORB\\MAIL"));
  EXPECT_EQ(io().Pending(), 0);
  EXPECT_EQ(dos.Names().CurrentDir(), start);
}

TEST_F(FileOps, MakePathFailures) {
  // A file in the way: the level cannot be made, and path not found is left for the
  // caller's next checked operation.
  dir.Write("FILE.TXT", "f");
  const std::string start = dos.Names().CurrentDir();
  ops.MakePath("FILE.TXT\\SUB");
  EXPECT_EQ(io().Take(), 3);
  EXPECT_EQ(dos.Names().CurrentDir(), start);
  EXPECT_EQ(dir.Read("FILE.TXT"), "f");

  // A drive letter that names no drive ends the program at once.
  EXPECT_EQ(c.ExitCode([&] { ops.MakePath("Q:\\GAMES\\MAIL"); }), 15);
  EXPECT_EQ(c.RowText(1), "Runtime error 15 at MakePath Q:.");
  EXPECT_EQ(dos.Names().CurrentDir(), start);
}

TEST_F(FileOps, AppendLineAddsOneLine) {
  const std::string z = "\x1A";
  const struct {
    const char* what;
    const char* name;
    std::string before;  // empty: no file
    std::string after;
  } cases[] = {
      {"a missing file is created", "IGM1.DAT", "", "Dusk|DUSK.EXE\r\n"},
      {"after the last line", "IGM2.DAT", "Other|O.EXE\r\n", "Other|O.EXE\r\nDusk|DUSK.EXE\r\n"},
      {"over a Ctrl-Z in the last block", "IGM3.DAT", "Other|O.EXE\r\n" + z,
       "Other|O.EXE\r\nDusk|DUSK.EXE\r\n"},
  };
  for (const auto& c : cases) {
    if (!c.before.empty()) dir.Write(c.name, c.before);
    ops.AppendLine("Dusk|DUSK.EXE", c.name);
    EXPECT_EQ(io().Take(), 0) << c.what;
    EXPECT_EQ(dir.Read(c.name), c.after) << c.what;
    EXPECT_EQ(dos.OpenMode(), 0x02) << c.what;
  }
  const std::string line(200, 'L');
  ops.AppendLine(Str255(line), "LONG.DAT");
  EXPECT_EQ(io().Take(), 0);
  EXPECT_EQ(dir.Read("LONG.DAT"), line + "\r\n");
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

TEST_F(FileOps, AppendLineThatCannotOpenLeavesFileNotOpen) {
  ops.AppendLine("Dusk", "NOWHERE\\IGM1.DAT");
  EXPECT_EQ(io().Take(), 103);
  EXPECT_FALSE(dir.Exists("NOWHERE"));

  // Held by a program that denies everyone: refused, not created over.
  dir.Write("IGM1.DAT", "Other|O.EXE\r\n");
  platform::DosReply held = dos.OpenHandle("IGM1.DAT", 0x12);
  ASSERT_EQ(held.error, 0);
  ops.AppendLine("Dusk", "IGM1.DAT");
  EXPECT_EQ(io().Take(), 103);
  dos.CloseHandle(static_cast<std::uint16_t>(held.value));
  EXPECT_EQ(dir.Read("IGM1.DAT"), "Other|O.EXE\r\n");
  EXPECT_EQ(dos.OpenMode(), 0x02);
}

// The game's programs in other processes.
TEST_F(FileOps, AnotherProgramsHolds) {
  dir.Write("ORBITS.DAT", "planets");
  {
    HeldFile writer(dir / "ORBITS.DAT", "0x41");  // writing, denying nothing
    ASSERT_TRUE(writer.Holding());
    EXPECT_TRUE(ops.FileExists("ORBITS.DAT"));
  }
  dir.Write("IGM1.DAT", "Other|O.EXE\r\n");
  HeldFile list(dir / "IGM1.DAT", "0x12");  // deny all
  ASSERT_TRUE(list.Holding());
  ops.AppendLine("Dusk", "IGM1.DAT");
  EXPECT_EQ(io().Take(), 103);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "Other|O.EXE\r\n");
  list.Release();
  ops.AppendLine("Dusk", "IGM1.DAT");
  EXPECT_EQ(io().Take(), 0);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "Other|O.EXE\r\nDusk\r\n");
}

TEST_F(FileOps, AppendLineToAnUnreadableListLeavesIt) {
  dir.Write("IGM1.DAT", "Other|O.EXE\r\n");
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "IGM1.DAT").c_str(), 0222), 0);
  const auto code = InChild([&] {
    ops.AppendLine("Dusk", "IGM1.DAT");
    return io().Take();
  });
  if (!code) GTEST_SKIP() << "cannot give up the rights of root";
  EXPECT_EQ(*code, 103);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "Other|O.EXE\r\n");
}

TEST(ProgramDir, TheDirectoryWhateverTheProgramIsCalled) {
  const struct {
    const char* path;
    const char* dir;
  } cases[] = {
      {"C:\\DOORS\\DUSKCFG.EXE", "C:\\DOORS\\"},
      {"C:\\DOORS\\duskcfg", "C:\\DOORS\\"},
      {"C:\\usr\\local\\bin\\dusk-installer", "C:\\usr\\local\\bin\\"},
      {"C:\\DUSKCFG.EXE", "C:\\"},
      {"", "\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramDirOf(c.path), c.dir) << c.path;
}

TEST_F(FileOps, ProgramDirOfThisProgram) {
  // This test program is not called DUSKCFG.EXE, and its directory comes out whole.
  const std::string expected = platform::dos::DosStyle(DUSK_BINARY_DIR "/tests") + "\\";
  EXPECT_EQ(ProgramDirOf(dos.Names().ProgramPath()), expected);
}

}  // namespace
