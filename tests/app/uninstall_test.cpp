// The uninstall dialogue, run whole through the scenario harness.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "dosbase/claim_hook.h"
#include "harness/scenario.h"
#include "harness/scenario_text.h"

namespace {

using testing_support::Holds;
using testing_support::NamedPlanets;
using testing_support::Scenario;
using testing_support::Upper;

// Gives a foreign module's line, 31 bytes for a one-digit k with its CR LF: Other(1) is "`2Other
// 1|C:\DOORS\OTHER1.EXE" and the line end. Tests below rely on that length.
std::string Other(int k) {
  return "`2Other " + std::to_string(k) + "|C:\\DOORS\\OTHER" + std::to_string(k) + ".EXE\r\n";
}

// A game of five planets; the memo offers planet 2.
struct Uninstall : testing::Test {
  // The memo is two lines, the game directory and a planet number. The dialogue offers both as
  // defaults, so a bare Enter answers each prompt.
  Uninstall() {
    sc.MakeGame(NamedPlanets(5));
    sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  }
  // U, Enter at the directory and at the planet prompt, Enter at the pause, Q.
  int RunOnOffered() { return sc.Run("u<Enter><Enter><Enter>q"); }
  // The screen at the last pause of the run. A run that never paused gives empty text, since
  // back() on an empty container is undefined.
  std::string Shown() const { return sc.Pauses().empty() ? "" : sc.Pauses().back(); }

  // Googletest builds a new fixture for each test, so files and screens never carry over between
  // tests, only between the cases of a loop inside one.
  Scenario sc;
};

// Printed once for each line removed, so a list with two copies shows it twice.
constexpr char kFound[] = "  ** Found a copy and removed it **\n";
constexpr char kSorry[] = "  ERROR : Sorry bud, that IGM is not installed on this planet.\n";

TEST_F(Uninstall, TheDialogue) {
  sc.WriteList(2, Other(1) + sc.ModuleLine() + Other(2));
  EXPECT_EQ(RunOnOffered(), 0);
  // The whole dialogue in one piece, so a missing blank line or a changed order fails too. The
  // std::string around kFound is needed because the literals after it could not be added to a
  // plain array.
  const std::string expected =
      "  Yes master? [I] : Uninstalling this IGM.\n"
      "\n"
      "  Please specify which directory ORBITS.DAT is in.\n"
      "  Directory : " +
      sc.GameDos() +
      "\n"
      "\n"
      "  ** DIR IS GOOD **\n"
      "\n"
      "  Which planet do you want to take this IGM off of?  Hit ENTER for\n"
      "  the last planet installed on.  (Planet 2)\n"
      "\n"
      "  Which planet # my friend? (1 to 5, 0 to abort) : 2\n"
      "\n" +
      std::string(kFound) +
      "\n"
      "  [MORE]\n";
  EXPECT_TRUE(Holds(Shown(), expected)) << Shown();
  EXPECT_EQ(sc.List(2), Other(1) + Other(2));
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
  EXPECT_EQ(sc.Memo(), sc.GameDos() + "\r\n2\r\n") << "never written here";
}

TEST_F(Uninstall, WhatIsLeft) {
  const std::string ours = sc.ModuleLine();
  const std::string long_line = "`2" + std::string(300, 'L') + "|LONG.EXE\r\n";
  const std::string long_ours = std::string(260, 'x') + ours;  // ours past 255 characters
  const std::string huge_line = "`2" + std::string(200000, 'H') + "|HUGE.EXE\r\n";
  // A line goes whole if ours stands anywhere in it, whatever comes before. Kept lines come back
  // ended by CR LF, and text from a Ctrl-Z on is lost. A list emptied by the removal is deleted,
  // while one that was empty already stays as an empty file. In the refill case ours starts at
  // byte 32758, ten bytes short of 32 KiB, so it straddles that boundary.
  const struct {
    const char* name;
    std::string list;
    std::string after;  // "<missing>": no list left
    int found;
  } cases[] = {
      {"two copies", Other(1) + ours + Other(2) + ours, Other(1) + Other(2), 2},
      {"the only line", ours, "<missing>", 1},
      {"every line ours", ours + ours, "<missing>", 2},
      {"not there", Other(1) + Other(2), Other(1) + Other(2), 0},
      {"lines ended by LF alone", "`2A|A\n" + ours + "`2B|B", "`2A|A\r\n`2B|B\r\n", 1},
      {"an empty list", "", "", 0},
      {"an empty line kept", Other(1) + "\r\n" + ours, Other(1) + "\r\n", 1},
      {"a long line of another module", long_line + ours, long_line, 1},
      {"ours far into a long line", Other(1) + long_ours, Other(1), 1},
      {"a line longer than is kept at once", huge_line + ours, huge_line, 1},
      {"ours far into such a line", Other(1) + std::string(100000, 'x') + ours, Other(1), 1},
      {"ours split by a refill of the reading",
       Other(1) + std::string(32 * 1024 - 10 - Other(1).size(), 'x') + ours, Other(1), 1},
      {"text after a Ctrl-Z", Other(1) + ours + "\x1a junk", Other(1), 1},
  };
  for (const auto& c : cases) {
    Scenario& s = sc;
    s.WriteList(2, c.list);
    // The cases share one scenario, so the screens recorded at the previous case's key waits are
    // dropped first.
    s.backend.waits.clear();
    EXPECT_EQ(RunOnOffered(), 0) << c.name;
    EXPECT_EQ(s.List(2), c.after) << c.name;
    EXPECT_FALSE(s.ListExists(2, ".BAK")) << c.name;
    std::string found;
    for (int k = 0; k < c.found; ++k) found += kFound;
    // With two copies this is kFound twice, a blank line and the pause. With none, the blank line
    // comes before the error instead.
    const std::string tail =
        c.found > 0 ? found + "\n  [MORE]" : std::string("\n") + kSorry + "\n  [MORE]";
    // Starting at the typed planet and ending at the pause pins the count: one "Found a copy" line
    // too many or too few breaks the match.
    EXPECT_TRUE(Holds(Shown(), ": 2\n\n" + tail)) << c.name << "\n" << Shown();
    // Some cases leave no list behind; remove() just returns false for a file that is not there.
    std::filesystem::remove(s.GameHost("MAIL/IGM2.DAT"));
  }
}

// A damaged list with a line far longer than the memory the run may take (8 MiB, with 3
// MiB to spare): the install's duplicate test reads past it, and the uninstall carries it
// over whole, drops ours and leaves no copy.
TEST_F(Uninstall, ALineLongerThanTheMemoryAllows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own memory cannot be limited this way";
#endif
  // 8388608 characters and a CR LF, against a headroom of 3145728 bytes, so the line cannot be
  // held in memory whole.
  const std::string huge = std::string(8 << 20, 'x') + "\r\n";
  sc.WriteList(2, huge + sc.ModuleLine());
  Scenario::ChildOptions limited;
  limited.unprivileged = false;
  limited.memory_headroom = 3 << 20;
  const auto code = sc.RunInChild("i<Enter><Enter><Enter>u<Enter><Enter><Enter>q", limited);
  // No value means the child ended without an exit code. The assertion must come before *code is
  // read.
  ASSERT_TRUE(code.has_value()) << "the run died";
  EXPECT_EQ(*code, 0) << sc.ChildScreen();
  EXPECT_FALSE(Holds(sc.ChildScreen(), "Runtime error")) << sc.ChildScreen();
  const std::string after = sc.List(2);
  EXPECT_EQ(after.size(), huge.size());
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 8 MiB strings on a mismatch.
  EXPECT_TRUE(after == huge) << "the long line is not whole";
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
}

// Memory that runs out inside a dialogue, at the moment a file of `name` is claimed for
// `purpose`: the report says where, and the uninstall's copy is gone first.
struct OutOfMemoryAt : platform::dos::ClaimHook {
  OutOfMemoryAt(std::string name, platform::dos::ClaimPurpose purpose)
      : name(std::move(name)), purpose(purpose) {}
  // Matches by the end of the host path, so a bare file name is enough in whatever directory the
  // scenario lives. It throws at every matching claim, not just the first; other claims get 0.
  std::uint16_t Take(const platform::dos::ClaimTarget& t) override {
    if (t.purpose == purpose && t.host_path.ends_with(name)) throw std::bad_alloc();
    return 0;
  }
  void Release(const platform::dos::ClaimTarget&) override {}
  std::string name;
  platform::dos::ClaimPurpose purpose;
};

TEST_F(Uninstall, MemoryRunningOutIsReportedWhereItHappened) {
  const std::string list = Other(1) + sc.ModuleLine();
  sc.WriteList(2, list);
  // As the copy replaces the list.
  ASSERT_TRUE(sc.dos.SetClaimHook(
      std::make_unique<OutOfMemoryAt>("IGM2.DAT", platform::dos::ClaimPurpose::kMove)));
  EXPECT_EQ(RunOnOffered(), 203);
  // The report names the file by its DOS path in upper case. GameDos() already ends in a
  // backslash, so MAIL follows directly.
  EXPECT_TRUE(
      Holds(sc.ScreenText(), "Runtime error 203 at " + Upper(sc.GameDos()) + "MAIL\\IGM2.DAT."))
      << sc.ScreenText();
  EXPECT_EQ(sc.List(2), list);
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
  // The exception passes through while the dialogue is at work on its files; no handle may stay
  // open after it.
  EXPECT_EQ(sc.dos.OpenHandleCount(), 0u);
}

TEST(OutOfMemory, InTheInstallDialogueIsNotAtStartUp) {
  Scenario sc;
  sc.MakeGame(NamedPlanets(3));
  sc.WriteMemo(sc.GameDos() + "\r\n2\r\n");
  sc.WriteList(2, Other(1));
  ASSERT_TRUE(sc.dos.SetClaimHook(
      std::make_unique<OutOfMemoryAt>("IGM2.DAT", platform::dos::ClaimPurpose::kOpen)));
  // The keys stop after two Enters because the run ends at the claim, before a pause. Here the
  // report names the dialogue, not a file.
  EXPECT_EQ(sc.Run("i<Enter><Enter>"), 203);
  EXPECT_TRUE(Holds(sc.ScreenText(), "Runtime error 203 at the install dialogue."))
      << sc.ScreenText();
  EXPECT_EQ(sc.List(2), Other(1));
}

// A program that takes no locks changes the list once, after it was read and before the
// copy replaces it: the list is copied again, and its change is kept.
struct ChangedBeforeTheReplace : platform::dos::ClaimHook {
  ChangedBeforeTheReplace(std::string path, std::string text)
      : path(std::move(path)), text(std::move(text)) {}
  // Acts at the first move onto exactly this path. Setting done lets the second attempt through;
  // otherwise each new attempt would meet a freshly written list again.
  std::uint16_t Take(const platform::dos::ClaimTarget& t) override {
    if (!done && t.purpose == platform::dos::ClaimPurpose::kMove && t.host_path == path) {
      done = true;
      // The temporary stream is closed at the end of the statement, so the new text is in the file
      // before the claim returns.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    return 0;
  }
  void Release(const platform::dos::ClaimTarget&) override {}
  std::string path, text;
  bool done = false;
};

TEST_F(Uninstall, AListChangedAfterItWasReadIsReadAgain) {
  const std::string ours = sc.ModuleLine();
  std::string same_size = Other(1) + ours;
  // Turns "`2Other 1" into "`2OXher 1". The length is the same, so comparing sizes alone would
  // miss the change.
  same_size[3] = 'X';
  const struct {
    const char* name;
    std::string changed;
    std::string after;
  } cases[] = {
      {"a line added", Other(1) + ours + Other(2), Other(1) + Other(2)},
      {"a byte changed, the size kept", same_size, same_size.substr(0, Other(1).size())},
  };
  for (const auto& c : cases) {
    sc.WriteList(2, Other(1) + ours);
    // Each case needs a new hook, as done stays true once the old one has fired.
    ASSERT_TRUE(sc.dos.SetClaimHook(
        std::make_unique<ChangedBeforeTheReplace>(sc.GameHost("MAIL/IGM2.DAT"), c.changed)));
    EXPECT_EQ(RunOnOffered(), 0) << c.name;
    EXPECT_EQ(sc.List(2), c.after) << c.name;
    EXPECT_FALSE(sc.ListExists(2, ".BAK")) << c.name;
    // The list is gone through twice, yet the removal is reported once.
    EXPECT_TRUE(Holds(Shown(), ": 2\n\n" + std::string(kFound) + "\n  [MORE]")) << Shown();
    ASSERT_TRUE(sc.dos.SetClaimHook(nullptr));
  }
}

TEST_F(Uninstall, APlanetWithoutAList) {
  EXPECT_EQ(RunOnOffered(), 0);
  EXPECT_TRUE(
      Holds(Shown(), ": 2\n\n  ERROR: There are no IGM's installed on that planet.\n\n  [MORE]"))
      << Shown();
  // Neither an empty list nor a copy may be created for a planet that had none.
  EXPECT_TRUE(std::filesystem::is_empty(sc.GameHost("MAIL")));
}

TEST_F(Uninstall, AnEarlierCopyIsOverwrittenAndGone) {
  sc.WriteList(2, Other(1) + sc.ModuleLine());
  // The old copy has 44 bytes and the new one 31, so writing over it without truncating would
  // leave 13 stale bytes in the list.
  sc.root.Write("GAME/MAIL/IGM2.BAK", "old copy, much longer than the new one\r\n\r\n\r\n");
  EXPECT_EQ(RunOnOffered(), 0);
  EXPECT_EQ(sc.List(2), Other(1));
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
}

TEST_F(Uninstall, ZeroAtThePromptTouchesNothing) {
  sc.WriteList(2, sc.ModuleLine());
  // The typed 0 replaces the offered 2 and aborts without a pause, so q follows at once.
  EXPECT_EQ(sc.Run("u<Enter>0<Enter>q"), 0);
  EXPECT_EQ(sc.List(2), sc.ModuleLine());
  EXPECT_TRUE(sc.Pauses().empty());
}

TEST_F(Uninstall, AnotherPlanetTyped) {
  // Both lists hold our line, so working on the offered planet 2 instead of the typed 4 would show
  // in each.
  sc.WriteList(4, Other(1) + sc.ModuleLine());
  sc.WriteList(2, sc.ModuleLine());
  EXPECT_EQ(sc.Run("u<Enter>4<Enter><Enter>q"), 0);
  EXPECT_EQ(sc.List(4), Other(1));
  EXPECT_EQ(sc.List(2), sc.ModuleLine());
}

TEST_F(Uninstall, PlanetZeroFromTheMemoIsOfferedAsOne) {
  // Replaces the fixture's memo. Zero is the abort answer at this prompt, so offering it would
  // turn a bare Enter into an abort.
  sc.WriteMemo(sc.GameDos() + "\r\n0\r\n");
  EXPECT_EQ(sc.Run("u<Enter><Enter><Enter>q"), 0);
  EXPECT_TRUE(Holds(sc.WaitingWith("my friend?"),
                    "  the last planet installed on.  (Planet 1)\n\n"
                    "  Which planet # my friend? (1 to 5, 0 to abort) : 1"));
}

// A full disk while the copy is written: the list stays whole and no copy is left.
TEST_F(Uninstall, AFullDiskDuringTheRewrite) {
  // Six foreign lines make 186 bytes, more than the 100 given to FullDisk even without ours, which
  // comes last.
  std::string list;
  for (int k = 1; k <= 6; ++k) list += Other(k);
  list += sc.ModuleLine();
  sc.WriteList(2, list);
  auto code = sc.RunInChild("u<Enter><Enter><Enter>q", Scenario::ChildOptions::FullDisk(100));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 101) << sc.ChildScreen();
  EXPECT_TRUE(
      Holds(sc.ChildScreen(), "Runtime error 101 at " + Upper(sc.GameDos()) + "MAIL\\IGM2.BAK."))
      << sc.ChildScreen();
  // The removal must not be announced when the copy could not be written.
  EXPECT_FALSE(Holds(sc.ChildScreen(), "Found a copy"));
  EXPECT_EQ(sc.List(2), list);
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
}

// A MAIL that takes no new file: the copy cannot be made, and the list stays as it was.
TEST_F(Uninstall, NoCopyCanBeMade) {
  sc.WriteList(2, Other(1) + sc.ModuleLine());
  auto code =
      sc.RunInChild("u<Enter><Enter><Enter>q", Scenario::ChildOptions::ReadOnly({"GAME/MAIL"}));
  ASSERT_TRUE(code.has_value()) << "could not run without root's rights";
  // Not the 101 of a full disk: here making the copy fails, before anything is written to it.
  EXPECT_EQ(*code, 5) << sc.ChildScreen();
  EXPECT_EQ(sc.List(2), Other(1) + sc.ModuleLine());
  EXPECT_FALSE(sc.ListExists(2, ".BAK"));
}

}  // namespace
