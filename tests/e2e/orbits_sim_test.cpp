// The game simulator's planet data file and its command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/run_process.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::RunProcess;
using testing_support::ScratchDir;

constexpr std::size_t kRecord = 2269;

TEST(OrbitsSim, MakesPlanetRecords) {
  ScratchDir dir;
  auto r = RunProcess({BuiltProgram("orbits-sim"), "make", dir.path(), "3", "--name",
                       "2=Vorn Prime", "--deleted", "3", "--slots", "1=4,0,9"},
                      "");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string data = dir.Read("ORBITS.DAT");
  ASSERT_EQ(data.size(), 3 * kRecord);
  auto rec = [&](int planet) { return data.substr((planet - 1) * kRecord, kRecord); };
  EXPECT_EQ(rec(1).substr(0, 9), "\x08Planet 1");
  EXPECT_EQ(rec(2).substr(0, 11), "\x0AVorn Prime");
  EXPECT_EQ(rec(3).substr(0, 9), "\x08Planet 3");
  EXPECT_EQ(rec(1).substr(1191, 20), std::string("\x04\x00\x09", 3) + std::string(17, '\0'));
  EXPECT_EQ(rec(3)[1874], '\1');
  // Every byte not set above is zero.
  std::string rest = rec(2).substr(11);
  EXPECT_EQ(rest.find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(rec(1)[1874], '\0');
}

TEST(OrbitsSim, BadCommandLinesAreUsageErrors) {
  ScratchDir dir;
  std::string slots21 = "1=1";  // one more than a planet has
  for (int i = 1; i < 21; ++i) slots21 += ",1";
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"fly"},
      {"hold", "x", "0x40"},
      {"hold", "x", "0x400", "1"},
      {"hold", "x", "0x40", "-1"},
      {"hold", "x", "0x40", "soon"},
      {"make", dir.path()},
      {"make", "", "3"},  // no directory is not the current one
      {"make", dir.path(), "two"},
      {"make", dir.path(), "3", "--name", "4=too far"},
      {"make", dir.path(), "3", "--name", "0=zero"},
      {"make", dir.path(), "3", "--deleted"},
      {"make", dir.path(), "3", "--slots", "1=1,2,256"},
      {"make", dir.path(), "3", "--slots", slots21},
      {"make", dir.path(), "3", "--colour", "1=red"},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv = {BuiltProgram("orbits-sim")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunProcess(argv, "", dir.path());
    EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(args);
  }
  EXPECT_FALSE(dir.Exists("ORBITS.DAT"));
  for (const auto& args : bad) {
    std::vector<std::string> argv = {BuiltProgram("orbits-sim")};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_NE(RunProcess(argv, "", dir.path()).err.find("not understood"), std::string::npos);
  }
}

// --help says what each command does and what MODE means, on stdout; a bad line points to it.
TEST(OrbitsSim, HelpListsTheCommandsAndExplainsMode) {
  for (const char* help : {"--help", "-h"}) {
    auto r = RunProcess({BuiltProgram("orbits-sim"), help}, "");
    EXPECT_EQ(r.exit_code, 0) << help;
    EXPECT_EQ(r.err, "");
    for (const char* topic :
         {"orbits-sim make DIR N", "orbits-sim hold PATH MODE SECONDS", "--as dosemu2|dosbox-x",
          "MODE is", "0x20 deny write", "0x40 deny none", "0x02 read and write", "Exit codes"})
      EXPECT_NE(r.out.find(topic), std::string::npos) << topic;
  }
  auto r = RunProcess({BuiltProgram("orbits-sim"), "--help", "make"}, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("orbits-sim --help"), std::string::npos) << r.err;
}

// A directory that is not there yet is made, as deep as it goes; what cannot be done is said.
TEST(OrbitsSim, MakesItsDirectoryAndSaysWhatFails) {
  ScratchDir dir;
  const std::string sim = BuiltProgram("orbits-sim");
  auto r = RunProcess({sim, "make", dir / "NEW/GAME", "1"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.Read("NEW/GAME/ORBITS.DAT").size(), kRecord);

  dir.Write("FILE", "");
  r = RunProcess({sim, "make", dir / "FILE/GAME", "1"}, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("orbits-sim: ORBITS.DAT in " + dir / "FILE/GAME" + " was not written"),
            std::string::npos)
      << r.err;

  r = RunProcess({sim, "hold", dir / "MISSING", "0x40", "1"}, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err, "orbits-sim: " + dir / "MISSING" +
                       " was not opened in mode 0x40 (DOS error 2, file not found)\n");
}

// The new file is written beside the old one and takes its name only when whole.
TEST(OrbitsSim, AFailedMakeLeavesTheOldFileWhole) {
  ScratchDir dir;
  const std::string sim = BuiltProgram("orbits-sim");
  ASSERT_EQ(RunProcess({sim, "make", dir.path(), "1"}, "").exit_code, 0);
  const std::string old = dir.Read("ORBITS.DAT");
  ASSERT_EQ(old.size(), kRecord);

  // A file-size limit below one record makes the first write fail; the signal the kernel
  // sends with it must not end the program before it can report and clean up.
  auto r = RunProcess({"/bin/sh", "-c", "ulimit -f 2; exec \"$0\" \"$@\" 2>&1", sim, "make",
                       dir.path(), "3", "--name", "1=Vorn Prime"},
                      "");
  EXPECT_EQ(r.exit_code, 1);
  // The code on stdout, and the reason on stderr, which is unbuffered and comes first.
  EXPECT_EQ(r.out, "orbits-sim: ORBITS.DAT in " + dir.path() +
                       " was not written (DOS error 101, disk write error)\n101\n");
  EXPECT_TRUE(dir.Read("ORBITS.DAT") == old) << "the old file was changed";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"ORBITS.DAT"});  // no half-made file left over

  ASSERT_EQ(RunProcess({sim, "make", dir.path(), "2"}, "").exit_code, 0);
  EXPECT_EQ(dir.Read("ORBITS.DAT").size(), 2 * kRecord);
}

// Started with its output closed, the holder's "holding" must not go into the file it holds.
TEST(OrbitsSim, AClosedOutputNeverReachesTheHeldFile) {
  ScratchDir dir;
  dir.Write("IGM1.DAT", "Dusk|DUSK.EXE\r\n");
  for (const char* closing : {">&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closing);
    auto r =
        RunProcess({"/bin/sh", "-c", std::string("exec \"$0\" hold \"$1\" 0x42 0.05 ") + closing,
                    BuiltProgram("orbits-sim"), dir / "IGM1.DAT"},
                   "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(dir.Read("IGM1.DAT"), "Dusk|DUSK.EXE\r\n");
  }
}

}  // namespace
