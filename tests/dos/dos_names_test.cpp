#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/dos_fixture.h"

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
    platform::dos::HostName h = dos.Names().Resolve(c.name);
    EXPECT_EQ(h.error, c.error);
    if (c.error != 0) continue;
    EXPECT_EQ(h.path, c.path.empty() ? dir.path() : dir / c.path);
    EXPECT_EQ(h.exists, c.exists);
  }
}

TEST_F(DosNames, AbsoluteNamesStartAtTheHostRoot) {
  std::string dos_dir = platform::dos::DosStyle(dir.path());
  EXPECT_EQ(dos_dir.substr(0, 3), "C:\\");
  EXPECT_EQ(dos.Names().Resolve(dos_dir + "\\single.dat").path, dir / "single.dat");
  EXPECT_EQ(dos.Names().Resolve(dir.path() + "/Games/mail").path, dir / "Games/Mail");
  EXPECT_EQ(dos.Names().Resolve("\\").path, "/");
  EXPECT_EQ(dos.Names().Resolve("C:\\..\\..").path, "/");  // no parent above the root
  EXPECT_EQ(platform::dos::DosStyle("/"), "C:\\");
  EXPECT_EQ(platform::dos::DosStyle("/games/"), "C:\\games\\");
  // A backslash inside a host name would read back as a separator: no DOS spelling at all.
  EXPECT_EQ(platform::dos::DosStyle("/a\\b"), "");
}

TEST_F(DosNames, LongAndOddNamesGiveCodesNotCrashes) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "d\\";
  EXPECT_EQ(dos.Names().Resolve(deep + "x").error, 3);
  EXPECT_EQ(dos.Names().Resolve(std::string(5000, '\\')).path, "/");
  // Characters DOS would not allow are just characters on Linux: a new name, not an error.
  platform::dos::HostName odd = dos.Names().Resolve("a*b?<c>|\"\x01\xff");
  EXPECT_EQ(odd.error, 0);
  EXPECT_FALSE(odd.exists);
}

// DOS's own name forms: a trailing dot, a separator after a file, devices in any directory.
TEST_F(DosNames, DosNameForms) {
  dir.Write("README", "r");
  const struct {
    std::string name;
    std::uint16_t error;
    std::string path;  // relative to the scratch directory, or an absolute host path
    bool device;
  } cases[] = {
      {"README.", 0, "README", false},
      {"readme.", 0, "README", false},
      {"GAMES.\\MAIL.\\IGM1.DAT", 0, "Games/Mail/IGM1.DAT", false},
      {"single.dat.", 0, "single.dat", false},
      {"...", 3, "", false},
      {"single.dat\\", 3, "", false},  // a file is no directory, even with nothing after it
      {"GAMES\\MAIL\\IGM1.DAT\\", 3, "", false},
      {"GAMES\\", 0, "Games", false},
      {"NUL", 0, "/dev/null", true},
      {"nul.txt", 0, "/dev/null", true},
      {"GAMES\\MAIL\\NUL", 0, "/dev/null", true},
      {"GAMES\\Con.Dat", 0, "/dev/null", true},
      {"PRN", 0, "/dev/null", true},
      {"aux", 0, "/dev/null", true},
      {"LPT1", 0, "/dev/null", true},
      {"COM2.X", 0, "/dev/null", true},
      {"NULL", 0, "NULL", false},
      {"COM5", 0, "COM5", false},
      {"NOPE\\NUL", 3, "", false},  // the directory must be there: "IF EXIST DIR\NUL"
      {"NUL\\X", 3, "", false},
      {"NUL\\", 3, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::dos::HostName h = dos.Names().Resolve(c.name);
    EXPECT_EQ(h.error, c.error);
    if (c.error != 0) continue;
    EXPECT_EQ(h.path, c.path.front() == '/' ? c.path : dir / c.path);
    EXPECT_EQ(h.device, c.device);
  }

  // A device opens and takes writes, and is never made, erased or renamed as a file.
  platform::DosReply made = dos.CreateHandle("GAMES\\NUL", 0);
  ASSERT_EQ(made.error, 0);
  EXPECT_EQ(dos.WriteHandle(static_cast<std::uint16_t>(made.value), "gone", 4).value, 4u);
  dos.CloseHandle(static_cast<std::uint16_t>(made.value));
  EXPECT_FALSE(dir.Exists("Games/NUL"));
  dos.Names().Erase("NUL");
  EXPECT_EQ(io.Take(), 5);
  dos.Names().Rename("NUL", "X.DAT");
  EXPECT_EQ(io.Take(), 5);
  dos.Names().Rename("README", "PRN");
  EXPECT_EQ(io.Take(), 5);
  dos.Names().Erase("/dev/null");  // as root the host would unlink the node
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(dos.OpenHandle("README\\", 0x40).error, 3);
  EXPECT_EQ(dos.CreateHandle("NEW.DAT\\", 0).error, 3);
  EXPECT_FALSE(dir.Exists("NEW.DAT"));
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

// Host names are UTF-8, DOS names code page 437: 0x9A is Ü.
TEST_F(DosNames, CodePage437NamesMeetUtf8HostNames) {
  dir.Write(
      "\xC3\x9C"
      "BER/F\xC3\xA4HRE.DAT",
      "u");  // ÜBER/FÄHRE.DAT
  dir.Write(
      "\x9A"
      "RAW.DAT",
      "raw");  // written in CP437 bytes by someone
  const struct {
    std::string name;
    std::uint16_t error;
    std::string path;
    bool exists;
  } cases[] = {
      {"\x9A"
       "BER\\F\x8E"
       "HRE.DAT",
       0,
       "\xC3\x9C"
       "BER/F\xC3\xA4HRE.DAT",
       true},
      {"\x81"
       "ber\\f\x84"
       "hre.dat",
       0,
       "\xC3\x9C"
       "BER/F\xC3\xA4HRE.DAT",
       true},  // ü, ä
      {"\x9A"
       "RAW.DAT",
       0,
       "\x9A"
       "RAW.DAT",
       true},
      {"\x81"
       "raw.dat",
       0,
       "\x9A"
       "RAW.DAT",
       true},
      {"\x9A"
       "BER\\NEU\x94.DAT",
       0,
       "\xC3\x9C"
       "BER/NEU\xC3\xB6.DAT",
       false},  // made in UTF-8
      {"UBER\\X", 3, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    platform::dos::HostName h = dos.Names().Resolve(c.name);
    EXPECT_EQ(h.error, c.error);
    if (c.error != 0) continue;
    EXPECT_EQ(h.path, dir / c.path);
    EXPECT_EQ(h.exists, c.exists);
  }
  dos.Names().MkDir(
      "\x9A"
      "BER\\N\x84"
      "CHST");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "\xC3\x9C"
                                                  "BER/N\xC3\xA4"
                                                  "CHST"));

  using platform::dos::DosStyle;
  EXPECT_EQ(DosStyle("/g/\xC3\x9C"
                     "BER"),
            "C:\\g\\\x9A"
            "BER");
  EXPECT_EQ(DosStyle("/g/\x9A"
                     "RAW"),
            "C:\\g\\\x9A"
            "RAW");
  EXPECT_EQ(DosStyle("/g/\xE6\x97\xA5"), "");  // a character code page 437 lacks
  dos.Names().ChDir(dir /
                    "\xC3\x9C"
                    "BER");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dos.Names().CurrentDir(), DosStyle(dir.path()) +
                                          "\\\x9A"
                                          "BER");
}

// A way to a directory found before is not trusted beyond what is there now: each name is
// found where a lookup part by part finds it, also after the directories on the way changed
// under a run that already went there.
TEST_F(DosNames, AWayTakenBeforeGoesWhereTheDirectoriesAreNow) {
  namespace fs = std::filesystem;
  const auto read = [&](const std::string& name) {
    const platform::DosReply r = dos.OpenHandle(name, 0x40);
    if (r.error != 0) return "error " + std::to_string(r.error);
    char text[16] = {};
    const auto handle = static_cast<std::uint16_t>(r.value);
    const platform::DosReply got = dos.ReadHandle(handle, text, sizeof text);
    dos.CloseHandle(handle);
    return std::string(text, got.value);
  };
  const std::string name = "GAME\\MAIL\\IGM1.DAT";
  dir.Write("GAME/MAIL/IGM1.DAT", "first");
  EXPECT_EQ(read(name), "first");
  EXPECT_EQ(read("GAME\\MAIL\\igm1.dat"), "first");  // the way found, the name without case
  // The directory moved away and another of another case made in its place.
  fs::rename(dir / "GAME", dir / "OLD");
  dir.Write("game/mail/IGM1.DAT", "second");
  EXPECT_EQ(read(name), "second");
  EXPECT_EQ(dos.Names().Resolve(name).path, dir / "game/mail/IGM1.DAT");
  EXPECT_EQ(dos.Names().KindOf(name, platform::LinkRule::kRefuse), platform::FileKind::kRegular);
  // A file where the directory was: no way at all.
  fs::remove_all(dir / "game");
  dir.Write("game", "plain");
  EXPECT_EQ(read(name), "error 3");
  EXPECT_EQ(dos.Names().Resolve(name).error, 3);
  EXPECT_EQ(dos.Names().KindOf(name, platform::LinkRule::kRefuse), platform::FileKind::kAbsent);
  // Back under its own spelling, beside another spelling: the exact one is taken again.
  fs::remove(dir / "game");
  fs::rename(dir / "OLD", dir / "GAME");
  dir.Write("Game/MAIL/IGM1.DAT", "third");
  EXPECT_EQ(read(name), "first");
  EXPECT_EQ(read("game\\mail\\igm1.dat"), "error 5");  // two spellings, neither exact
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

}  // namespace
