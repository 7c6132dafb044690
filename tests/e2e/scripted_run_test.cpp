// The real binary with keys piped in: the scriptable way to run the installer.

#include <gtest/gtest.h>

#include <random>

#include "support/run_process.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::RunProcess;

TEST(ScriptedRun, QuitShowsTheMenuAndTheFarewell) {
  auto r = RunProcess({BuiltProgram("duskcfg")}, "q");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Dusk's Satellite Installer & Such"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  (I)install Dusk's Satellite\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Yes master? [I] :\n\n  Buh-bye.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(0, 2), "\n\n") << "the two blank rows above the title band";
}

TEST(ScriptedRun, WaysToEnd) {
  const struct {
    const char* name;
    std::string keys;
    int code;
    const char* shows;
  } cases[] = {
      {"page down", "\x1b[6~", 0, "Buh-bye."},
      {"ctrl-c", std::string("\x03q"), 255, "Yes master? [I] : ^C\n"},
      {"input ends", "xyz", 255, "^C"},
      {"nothing at all", "", 255, "^C"},
      {"enter, no game here, then quit", "\r\x1b\rQ", 0, "Buh-bye."},
      {"escape then quit", "\x1bq", 0, "Buh-bye."},
  };
  for (const auto& c : cases) {
    auto r = RunProcess({BuiltProgram("duskcfg")}, c.keys);
    EXPECT_EQ(r.exit_code, c.code) << c.name;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.name << ":\n" << r.out;
  }
}

// Whatever arrives on stdin, the program ends by a way it knows: a quit, or Ctrl-Break.
TEST(ScriptedRun, AnyBytesGiveADefinedEnd) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 40; ++round) {
    std::string bytes(static_cast<std::size_t>(rng() % 300), '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    auto r = RunProcess({BuiltProgram("duskcfg")}, bytes);
    EXPECT_EQ(r.signal, 0) << "round " << round;
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 255) << "round " << round << ": " << r.exit_code;
    EXPECT_NE(r.out.find("Installer & Such"), std::string::npos) << "round " << round;
  }
}

}  // namespace
