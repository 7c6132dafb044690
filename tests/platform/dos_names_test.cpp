#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/dos_fixture.h"

namespace {

using testing_support::DosFixture;

class DosNames : public DosFixture {
 protected:
  void SetUp() override {
    dir.Write("Exact.txt", "a");
    dir.Write("EXACT.TXT", "b");
    dir.Write("single.dat", "c");
    dir.Write("Pair.dat", "d");
    dir.Write("PAIR.DAT", "e");
    dir.Write("Games/Mail/IGM1.DAT", "f");
    dir.Write("plain", "g");
    std::filesystem::create_directory_symlink("Games", dir / "Link");
  }
};

TEST_F(DosNames, ResolvesEachComponentWithoutCase) {
  const struct {
    std::string name;
    std::uint16_t error;
    std::string path;  // relative to the scratch directory; "" for the directory itself
    bool exists;
  } cases[] = {
      {"EXACT.TXT", 0, "EXACT.TXT", true},  // exact spelling wins over the other case
      {"Exact.txt", 0, "Exact.txt", true},
      {"exact.txt", 5, "", false},  // two spellings, neither exact: refused
      {"SINGLE.DAT", 0, "single.dat", true},
      {"pair.DAT", 5, "", false},
      {"GAMES\\MAIL\\igm1.dat", 0, "Games/Mail/IGM1.DAT", true},
      {"games/mail/IGM1.DAT", 0, "Games/Mail/IGM1.DAT", true},
      {"games\\MAIL/igm1.DAT", 0, "Games/Mail/IGM1.DAT", true},
      {"GAMES\\\\MAIL\\IGM1.DAT", 0, "Games/Mail/IGM1.DAT", true},
      {"GAMES\\MAIL\\NEW.DAT", 0, "Games/Mail/NEW.DAT", false},  // new: the name as given
      {"GAMES\\NOPE\\X.DAT", 3, "", false},
      {"NOPE\\MAIL", 3, "", false},
      {"GAMES\\..\\single.dat", 0, "single.dat", true},
      {".\\GAMES\\.\\MAIL", 0, "Games/Mail", true},
      {"c:single.dat", 0, "single.dat", true},
      {"C:GAMES\\", 0, "Games", true},
      {"D:\\GAMES", 15, "", false},
      {"a:single.dat", 15, "", false},
      {"plain\\X", 3, "", false},               // a file where a directory should be
      {"plain\\..\\single.dat", 3, "", false},  // even when the host would step back out
      {"plain\\.\\single.dat", 3, "", false},
      {"GAMES\\MAIL\\IGM1.DAT\\..", 3, "", false},
      {"LINK\\MAIL\\IGM1.DAT", 0, "Link/Mail/IGM1.DAT", true},  // a link to a directory is one
      {"", 3, "", false},
      {std::string("single.dat\0.bak", 15), 3, "", false},
      {std::string(300, 'x'), 3, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::dos::HostName h = dos.Resolve(c.name);
    EXPECT_EQ(h.error, c.error);
    if (c.error != 0) continue;
    EXPECT_EQ(h.path, c.path.empty() ? dir.path() : dir / c.path);
    EXPECT_EQ(h.exists, c.exists);
  }
}

TEST_F(DosNames, AbsoluteNamesStartAtTheHostRoot) {
  std::string dos_dir = platform::dos::DosStyle(dir.path());
  EXPECT_EQ(dos_dir.substr(0, 3), "C:\\");
  EXPECT_EQ(dos.Resolve(dos_dir + "\\single.dat").path, dir / "single.dat");
  EXPECT_EQ(dos.Resolve(dir.path() + "/Games/mail").path, dir / "Games/Mail");
  EXPECT_EQ(dos.Resolve("\\").path, "/");
  EXPECT_EQ(dos.Resolve("C:\\..\\..").path, "/");  // no parent above the root
  EXPECT_EQ(platform::dos::DosStyle("/"), "C:\\");
  // A backslash inside a host name would read back as a separator: no DOS spelling at all.
  EXPECT_EQ(platform::dos::DosStyle("/a\\b"), "");
}

TEST_F(DosNames, LongAndOddNamesGiveCodesNotCrashes) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "d\\";
  EXPECT_EQ(dos.Resolve(deep + "x").error, 3);
  EXPECT_EQ(dos.Resolve(std::string(5000, '\\')).path, "/");
  // Characters DOS would not allow are just characters on Linux: a new name, not an error.
  platform::dos::HostName odd = dos.Resolve("a*b?<c>|\"\x01\xff");
  EXPECT_EQ(odd.error, 0);
  EXPECT_FALSE(odd.exists);
}

}  // namespace
