// Drive letters as a DOS emulator maps them (DUSK_DRIVES), and where the program starts.

#include "dosbase/dos_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/io_status.h"
#include "dos/dos.h"
#include "dos/dos_start.h"
#include "harness/scratch_dir.h"

namespace {

using platform::dos::DriveMap;
using testing_support::ScratchDir;

// Runs the body with the host working directory at `dir`, and back afterwards.
template <typename Fn>
void InDirectory(const std::string& dir, Fn body) {
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  body();
  std::filesystem::current_path(before);
}

class DosDrives : public testing::Test {
 protected:
  void SetUp() override {
    dir.MakeDir("c/GAMES/ORBITS/MAIL");
    dir.MakeDir("c/bbs/doors");
    dir.MakeDir("d");
    dir.Write("d/DATA.DAT", "d");
  }
  // C: on c/, D: on d/, E: nested inside C: on c/bbs.
  std::string Value() const { return "C=" + dir / "c" + ";d=" + dir / "d" + ";E=" + dir / "c/bbs"; }
  ScratchDir dir;
};

TEST_F(DosDrives, ParsesTheSysopsValue) {
  std::string error;
  auto map = DriveMap::Parse(Value(), error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->Root('c'), dir / "c");
  EXPECT_EQ(map->Root('D'), dir / "d");
  EXPECT_FALSE(map->Has('F'));
  EXPECT_EQ(map->DriveOf(dir / "c/GAMES"), 'C');
  EXPECT_EQ(map->DriveOf(dir / "c/bbs/doors"), 'E');  // the longest root wins
  EXPECT_EQ(map->DriveOf(dir / "c/bbsx"), 'C');       // a root is a whole name
  EXPECT_EQ(map->DriveOf(dir.path()), 0);
  EXPECT_TRUE(DriveMap::Parse("C=" + dir / "c/" + ";;", error)) << "trailing separators";
  EXPECT_EQ(DriveMap::Parse("C=" + dir / "c/", error)->Root('C'), dir / "c");

  const struct {
    std::string value;
    const char* names;  // what the message must point at
  } bad[] = {
      {"", "no drive"},
      {";", "no drive"},
      {"C", "\"C\""},
      {"C:/srv", "\"C:/srv\""},
      {"1=/tmp", "\"1=/tmp\""},
      {"C=relative/dir", "\"C=relative/dir\""},
      {"CC=/tmp", "\"CC=/tmp\""},
      {"C=" + dir / "none", "none is no directory"},
      {"C=" + dir / "d/DATA.DAT", "is no directory"},
      {"C=/;c=" + dir / "d", "twice"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.value);
    error.clear();
    EXPECT_FALSE(DriveMap::Parse(c.value, error));
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
}

TEST_F(DosDrives, TheWorkingDirectoryIsOnTheDriveThatHoldsIt) {
  const struct {
    std::string cwd;
    char drive;
    std::string dos_dir;
  } cases[] = {
      {"c", 'C', "C:\\"},
      {"c/GAMES/ORBITS", 'C', "C:\\GAMES\\ORBITS"},
      {"c/bbs/doors", 'E', "E:\\doors"},
      {"d", 'D', "D:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd);
    InDirectory(dir / c.cwd, [&] {
      platform::IoStatus io;
      std::string problem;
      auto dos = platform::StartDos(io, {Value(), {}}, problem);
      ASSERT_TRUE(dos) << problem;
      EXPECT_EQ(dos->Names().CurrentDrive(), c.drive);
      EXPECT_EQ(dos->Names().CurrentDir(), c.dos_dir);
    });
  }
}

TEST_F(DosDrives, AStartThatCannotBeIsRefusedWithAReason) {
  const struct {
    std::string value;
    std::string cwd;
    const char* says;
  } cases[] = {
      {"C=" + dir / "c", dir.path(), "is on none of the drives"},
      {"C=" + dir / "none", dir / "c", "DUSK_DRIVES: bad entry"},
      {"Q", dir / "c", "DUSK_DRIVES: bad entry \"Q\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    InDirectory(c.cwd, [&] {
      platform::IoStatus io;
      std::string problem;
      EXPECT_FALSE(platform::StartDos(io, {c.value, {}}, problem));
      EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    });
  }
  // A working directory that was removed is said, never taken as some other directory.
  dir.MakeDir("gone");
  InDirectory(dir / "gone", [&] {
    std::filesystem::remove(dir / "gone");
    platform::IoStatus io;
    std::string problem;
    EXPECT_FALSE(platform::StartDos(io, {}, problem));
    EXPECT_NE(problem.find("gone"), std::string::npos) << problem;
  });
  // The test program lies on no drive of these.
  InDirectory(dir / "c", [&] {
    platform::IoStatus io;
    std::string problem;
    auto dos = platform::StartDos(io, {Value(), {}}, problem);
    ASSERT_TRUE(dos) << problem;
    EXPECT_NE(dos->Names().ProgramProblem().find("is on none of the drives"), std::string::npos);
    EXPECT_EQ(dos->Names().ProgramPath(), "");
  });
  platform::IoStatus io;
  EXPECT_EQ(platform::Dos(io).Names().ProgramProblem(), "");
}

TEST_F(DosDrives, NamesAreResolvedOnTheirDrive) {
  InDirectory(dir / "c/GAMES", [&] {
    platform::IoStatus io;
    std::string problem;
    auto dos = platform::StartDos(io, {Value(), {}}, problem);
    ASSERT_TRUE(dos) << problem;
    const struct {
      std::string name;
      std::uint16_t error;
      std::string path;
    } cases[] = {
        {"ORBITS\\MAIL", 0, "c/GAMES/ORBITS/MAIL"},
        {"C:\\GAMES\\ORBITS", 0, "c/GAMES/ORBITS"},
        {"\\bbs", 0, "c/bbs"},
        {"D:DATA.DAT", 0, "d/DATA.DAT"},  // D:'s own current directory, its root
        {"d:\\data.dat", 0, "d/DATA.DAT"},
        {"E:\\DOORS", 0, "c/bbs/doors"},
        {"C:\\..\\..\\..", 0, "c"},  // never above the drive's root
        {"D:\\..\\c", 0, "d/c"},     // not C:'s root, which lies beside D:'s on the host
        {"F:\\X", 15, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      platform::dos::HostName h = dos->Names().Resolve(c.name);
      EXPECT_EQ(h.error, c.error);
      if (c.error == 0) {
        EXPECT_EQ(h.path, dir / c.path);
      }
    }
    // Each drive keeps its own current directory; a name with a letter makes it current.
    dos->Names().ChDir("E:\\DOORS");
    EXPECT_EQ(io.Take(), 0);
    EXPECT_EQ(dos->Names().CurrentDir(), "E:\\doors");
    dos->Names().ChDir("C:");
    EXPECT_EQ(dos->Names().CurrentDir(), "C:\\GAMES");
    dos->Names().ChDir("F:");
    EXPECT_EQ(io.Take(), 15);
    dos->Names().ChDir("E:");
    EXPECT_EQ(dos->Names().CurrentDir(), "E:\\doors");
    EXPECT_EQ(dos->Names().Resolve("..\\..\\X").path, dir / "c/bbs/X");
  });
}

}  // namespace
