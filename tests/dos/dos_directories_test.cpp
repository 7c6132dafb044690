/*
 * Checks how directory and file-name operations behave through the DOS layer: changing, making,
 * erasing, renaming and replacing, plus the DOS form of host paths. Most tests set up host files
 * in a scratch directory, act through a DOS name, then take the result code from the shared I/O
 * status and look at the host side. Steps within a test build on each other, so their order
 * matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "emulators/emulator_hook.h"
#include "harness/dos_fixture.h"

namespace {

using platform::dos::DosStyle;
using testing_support::DosFixture;

class DosDirectories : public DosFixture {};

TEST_F(DosDirectories, StartsInTheHostWorkingDirectory) {
  // A separate instance is needed here because the fixture's own one has the scratch directory as
  // its current directory.
  platform::IoStatus fresh_io;
  platform::Dos fresh(fresh_io, platform::dos::MakeEmulatorHook({}));
  EXPECT_EQ(fresh.Names().CurrentDir(), DosStyle(std::filesystem::current_path().string()));
  EXPECT_EQ(fresh.Names().CurrentDrive(), 'C');
  EXPECT_EQ(fresh.OpenMode(), 2);
}

TEST_F(DosDirectories, AHostDirectoryWithABackslashHasNoDosName) {
  dir.MakeDir("a\\b");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir / "a\\b");
  platform::IoStatus fresh_io;
  platform::Dos fresh(fresh_io, platform::dos::MakeEmulatorHook({}));
  // The working directory belongs to the whole process, so it is put back before the check; the
  // instance took its directory when it was constructed.
  std::filesystem::current_path(before);
  EXPECT_EQ(fresh.Names().CurrentDir(), "");  // not "...\a\b", which names another directory
}

TEST_F(DosDirectories, ChangesDirectoryByDosNames) {
  dir.MakeDir("Games/Orb");
  dir.Write("file.txt", "x");
  const std::string home = DosStyle(dir.path());
  EXPECT_EQ(dos.Names().CurrentDir(), home);
  const struct {
    std::string name;
    std::uint16_t code;
    std::string after;  // DOS-style current directory afterwards
  } cases[] = {
      {"GAMES\\ORB", 0, home + "\\Games\\Orb"},
      {"..", 0, home + "\\Games"},
      {home + "\\", 0, home},  // a trailing backslash, as a directory name with its separator
      {"games/orb/", 0, home + "\\Games\\Orb"},
      {"C:", 0, home + "\\Games\\Orb"},  // a drive alone only makes it current
      {"D:", 15, home + "\\Games\\Orb"},
      {"D:\\GAMES", 15, home + "\\Games\\Orb"},
      {home + "\\NOPE", 3, home + "\\Games\\Orb"},
      {home + "\\file.txt", 3, home + "\\Games\\Orb"},
      {"", 3, home + "\\Games\\Orb"},
      {"C:\\", 0, "C:\\"},
      {"c:" + home.substr(2), 0, home},
  };
  // One instance runs the rows in order, so each starts where the last one ended: "..." rows
  // aside, "games/orb/" works only because the row before it went back to home. A refused row must
  // repeat the previous directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dos.Names().ChDir(c.name);
    EXPECT_EQ(io.Take(), c.code);
    EXPECT_EQ(dos.Names().CurrentDir(), c.after);
  }
}

TEST_F(DosDirectories, MakesDirectoriesWithTheNameAsGiven) {
  dos.Names().MkDir("MAIL");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "MAIL"));
  // Differs from MAIL only in case, so it counts as existing and gives 5.
  dos.Names().MkDir("mail");
  EXPECT_EQ(io.Take(), 5);
  dos.Names().MkDir("NONE\\MAIL");
  EXPECT_EQ(io.Take(), 3);
  // The parent is found as MAIL whatever its case, while the new part keeps its spelling, Sub,
  // without the trailing backslash.
  dos.Names().MkDir("Mail\\Sub\\");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "MAIL/Sub"));
}

TEST_F(DosDirectories, ErasesClosedFilesOnly) {
  dir.Write("TEST.TST", "x");
  dos.Names().Erase("test.tst");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_FALSE(dir.Exists("TEST.TST"));
  dos.Names().Erase("test.tst");
  EXPECT_EQ(io.Take(), 2);

  dir.Write("IGM1.DAT", "list");
  // Mode 0x40 is read access that denies others nothing, so the refusal below comes from the file
  // being open at all.
  platform::DosReply held = dos.OpenHandle("IGM1.DAT", 0x40);
  ASSERT_EQ(held.error, 0);
  dos.Names().Erase("IGM1.DAT");
  EXPECT_EQ(io.Take(), 5);  // held open: DOS refuses to erase it
  EXPECT_EQ(dir.Read("IGM1.DAT"), "list");
  dos.CloseHandle(static_cast<std::uint16_t>(held.value));
  dos.Names().Erase("IGM1.DAT");
  EXPECT_EQ(io.Take(), 0);
}

TEST_F(DosDirectories, RenamesWithoutReplacingUnlessAsked) {
  dir.Write("IGM1.BAK", "new");
  dir.Write("IGM1.DAT", "old");
  dos.Names().Rename("igm1.bak", "IGM1.DAT");
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "old");
  // This succeeds only if the refused rename above left its source in place.
  dos.Names().Rename("IGM1.BAK", "IGM2.DAT");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("IGM2.DAT"), "new");
  EXPECT_FALSE(dir.Exists("IGM1.BAK"));
  // The source has already moved, giving 2; next, an existing source with a missing target
  // directory gives 3.
  dos.Names().Rename("IGM1.BAK", "X.DAT");
  EXPECT_EQ(io.Take(), 2);
  dos.Names().Rename("IGM2.DAT", "NODIR\\X.DAT");
  EXPECT_EQ(io.Take(), 3);
  dos.Names().Replace("IGM2.DAT", "igm1.dat");  // over the existing file, whatever its case
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("IGM1.DAT"), "new");
  EXPECT_FALSE(dir.Exists("IGM2.DAT"));
}

TEST_F(DosDirectories, KnowsItsOwnPath) {
  // Linux links this entry to the running executable, which gives an independent value to compare
  // with.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(dos.Names().ProgramPath(), DosStyle(exe));
  EXPECT_EQ(dos.Names().ProgramPath().substr(0, 3), "C:\\");
  EXPECT_EQ(dos.Names().ProgramPath().find('/'), std::string::npos);
}

}  // namespace
