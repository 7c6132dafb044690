// The real installer at its start, in its own directory: the memo is found whatever its
// spelling, a killed run's temporary files are swept whatever theirs, and a directory whose
// DOS name differs from its host name (a final dot) is read where the DOS name leads.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_names.h"
#include "harness/run_process.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::BuiltProgram;
using testing_support::RunProcess;
using testing_support::ScratchDir;

struct Case {
  const char* what;
  const char* program_dir;
  std::vector<std::pair<const char*, const char*>> files;
  const char* offered;  // the directory question's text; empty: the program's directory
  std::vector<const char*> removed = {};
  std::vector<const char*> kept = {};
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class ProgramDirStart : public testing::TestWithParam<Case> {};

TEST_P(ProgramDirStart, FindsTheMemoAndSweepsLeftovers) {
  const Case& c = GetParam();
  ScratchDir site;
  site.MakeDir(c.program_dir);
  for (const auto& [name, text] : c.files) site.Write(name, text);
  const std::string program = site / (std::string(c.program_dir) + "/duskcfg");
  std::filesystem::copy_file(BuiltProgram("duskcfg"), program);

  // I, then the input ends in the directory field.
  const auto r = RunProcess({program}, "i", site / c.program_dir,
                            {.env = {"DUSK_SHARE=dosbox-x,dosemu2=" + (site / "no-locks")}});
  EXPECT_EQ(r.exit_code, 255) << r.err;
  const std::string offered =
      *c.offered != '\0' ? c.offered : platform::dos::DosStyle(site / c.program_dir) + "\\";
  // Ctrl-Break's ^C is written over the field's first two characters.
  EXPECT_NE(r.out.find("Directory : ^C" + offered.substr(2) + "\n"), std::string::npos) << r.out;
  for (const char* name : c.removed) EXPECT_FALSE(site.Exists(name)) << name;
  for (const char* name : c.kept) EXPECT_TRUE(site.Exists(name)) << name;
}

constexpr char kMemo[] = "C:\\OTHER\\GAME\\\r\n4\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramDirStart,
    testing::Values(
        Case{"nothing there", "DUSK", {{"DUSK/DUSK.EXE", ""}}, "", {}, {"DUSK/DUSK.EXE"}},
        Case{"a memo in lower case", "DUSK", {{"DUSK/duskigm.dat", kMemo}}, "C:\\OTHER\\GAME\\"},
        Case{"leftovers in either case; a name that is none stays",
             "DUSK",
             {{"DUSK/dk00abcd.$$$", "x"}, {"DUSK/DK0000FF.$$$", "x"}, {"DUSK/DK12345.$$$", "x"}},
             "",
             {"DUSK/dk00abcd.$$$", "DUSK/DK0000FF.$$$"},
             {"DUSK/DK12345.$$$"}},
        // "DUSK." is DUSK to DOS: the memo and the leftovers are looked for there.
        Case{"a directory named with a final dot",
             "DUSK.",
             {{"DUSK/DUSKIGM.DAT", kMemo}, {"DUSK/DK00ABCD.$$$", "x"}},
             "C:\\OTHER\\GAME\\",
             {"DUSK/DK00ABCD.$$$"}}));

}  // namespace
