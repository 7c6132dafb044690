// The real binary at terminals of other character sets: a BBS terminal that speaks code
// page 437, a Latin-1 locale, plain ASCII. The glyphs of a planet's name reach the terminal
// in its set, and characters typed in it reach the files as code page 437.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "harness/game_site.h"
#include "harness/pty_run.h"
#include "harness/run_process.h"
#include "harness/shell_helpers.h"

namespace {

using testing_support::GameSite;
using testing_support::PtyRun;
using testing_support::ScratchDir;
using testing_support::ShellQuoted;

constexpr char kPrompt[] = "Your choice.";

// Light, medium and dark shade, a double corner, u with diaeresis.
constexpr char kName[] = "\xB0\xB1\xB2\xC9\x81 Ring";

// A Latin-1 locale compiled for these tests alone; empty when this machine cannot make one.
std::string Latin1LocaleDir(const ScratchDir& dir) {
  const std::string at = dir / "locales";
  std::filesystem::create_directories(at);
  const std::string make = "localedef -f ISO-8859-1 -i en_US " +
                           ShellQuoted(at + "/en_US.ISO-8859-1") + " > /dev/null 2>&1";
  return std::system(make.c_str()) == 0 ? at : std::string();
}

bool HasHighBytes(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

TEST(Charsets, APlanetNameReachesTheTerminalInItsCharacterSet) {
  GameSite site({"3", "--name", std::string("1=") + kName});
  site.WriteMemo(1);
  ScratchDir locales;
  const std::string latin1_dir = Latin1LocaleDir(locales);
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string shows;
  };
  std::vector<Case> cases = {
      {"UTF-8", {"TERM=xterm-256color"}, "\u2591\u2592\u2593\u2554\u00FC Ring"},
      {"a BBS terminal", {"TERM=syncterm"}, "\xB0\xB1\xB2\xC9\x81 Ring"},
      {"told so", {"TERM=xterm-256color", "DUSK_CHARSET=cp437"}, "\xB0\xB1\xB2\xC9\x81 Ring"},
      {"the C locale", {"TERM=xterm-256color", "LANG=C"}, ".:#+u Ring"},
      // Named, though not installed here: its name says what the terminal speaks.
      {"a Latin-1 name", {"TERM=xterm-256color", "LANG=xx_XX.ISO-8859-1"}, ".:#+\xFC Ring"},
  };
  if (!latin1_dir.empty())
    cases.push_back({"a Latin-1 locale",
                     {"TERM=xterm-256color", "LOCPATH=" + latin1_dir, "LANG=en_US.ISO-8859-1"},
                     ".:#+\xFC Ring"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun r({site.Host("DUSK/duskcfg")}, c.env);
    ASSERT_TRUE(r.ReadUntil([&] { return r.output.find("Yes master?") != std::string::npos; }));
    r.Type("i\r");
    ASSERT_TRUE(r.ReadUntil([&] { return r.output.find(kPrompt) != std::string::npos; }))
        << r.output;
    EXPECT_NE(r.output.find(c.shows), std::string::npos) << r.output;
    if (c.name == "the C locale") {
      EXPECT_FALSE(HasHighBytes(r.output));
    }
    if (c.name != "UTF-8") {
      EXPECT_EQ(r.output.find("\u2591"), std::string::npos);
    }
    r.Type("\x03");
    ASSERT_TRUE(r.WaitExit());
  }
}

// The scripted run's final screen is UTF-8 whatever the locale, and in the set DUSK_CHARSET
// names when it is set.
TEST(Charsets, TheScriptedScreenFollowsOnlyTheSetting) {
  GameSite site({"3", "--name", std::string("1=") + kName});
  site.WriteMemo(1);
  const struct {
    std::vector<std::string> env;
    const char* shows;
  } cases[] = {
      {{"LANG=C"}, "(\u2591\u2592\u2593\u2554\u00FC Ring)"},
      {{"LANG=C", "DUSK_CHARSET=ascii"}, "(.:#+u Ring)"},
      {{"DUSK_CHARSET=cp437"}, "(\xB0\xB1\xB2\xC9\x81 Ring)"},
  };
  for (const auto& c : cases) {
    testing_support::RunOptions options;
    options.env = c.env;
    const testing_support::ProcessResult r = site.Run({}, "i\r", options);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
  }
}

// "ü" typed in the directory field, in the terminal's own encoding, is code page 437's 0x81
// in the memo the install writes.
TEST(Charsets, TypedCharactersArriveAsCodePage437) {
  GameSite site({"3"});
  const std::string game = site.Host("GAME\u00FC");
  std::filesystem::create_directories(game);
  std::filesystem::copy_file(site.Host("GAME/ORBITS.DAT"), game + "/ORBITS.DAT");
  const struct {
    const char* name;
    std::vector<std::string> env;
    const char* u_umlaut;
  } cases[] = {
      {"UTF-8", {"TERM=xterm-256color"}, "\xC3\xBC"},
      {"Latin-1", {"TERM=xterm-256color", "LANG=xx_XX.ISO-8859-1"}, "\xFC"},
      {"code page 437", {"TERM=syncterm"}, "\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(site.Host("DUSK/DUSKIGM.DAT"));
    std::filesystem::remove_all(game + "/MAIL");
    PtyRun r({site.Host("DUSK/duskcfg")}, c.env);
    ASSERT_TRUE(r.ReadUntil([&] { return r.output.find("Yes master?") != std::string::npos; }));
    r.Type("i\x08" + site.Dos("GAME") + c.u_umlaut + "\r");
    ASSERT_TRUE(r.ReadUntil([&] { return r.output.find(kPrompt) != std::string::npos; }))
        << r.ScreenText();
    r.Type("\r");
    ASSERT_TRUE(r.ReadUntil([&] { return r.Shows("[MORE]"); })) << r.ScreenText();
    r.Type("\rq");
    ASSERT_TRUE(r.WaitExit());
    const std::string dos_game = platform::ascii::Upper(site.Dos("GAME"));
    EXPECT_EQ(site.dir.Read("DUSK/DUSKIGM.DAT"), dos_game + "\x81\\\r\n2\r\n");
  }
}

}  // namespace
