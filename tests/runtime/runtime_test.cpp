/*
 * Shows how a pending I/O code turns into the end of the program: Fail leaves a code, and Check
 * reports it with the given place and ends with that code, or returns when there is none. ExitCode
 * catches the ending and gives its code, or -1 for a plain return.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include "harness/console_fixture.h"

namespace {

using testing_support::ConsoleFixture;

TEST(Runtime, CheckedOperationEndsWithTheReportAndItsCode) {
  const struct {
    std::uint16_t code;
    const char* where;
    const char* report;
  } cases[] = {
      {2, "Reset C:\\DUSK\\DUSKIGM.DAT", "Runtime error 2 at Reset C:\\DUSK\\DUSKIGM.DAT."},
      {101, "Close IGM3.DAT", "Runtime error 101 at Close IGM3.DAT."},
      {203, "start-up", "Runtime error 203 at start-up."},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the report on row 2.
    ConsoleFixture f;
    f.con.PutText("before");
    f.con.NewLine();
    f.io.Fail(c.code);
    EXPECT_EQ(f.ExitCode([&] { f.rt.Check(c.where); }), c.code);
    EXPECT_EQ(f.RowText(2), c.report);
    EXPECT_EQ(f.con.CursorY(), 3);  // the report ends its line
    EXPECT_EQ(f.io.Pending(), 0);
  }
}

TEST(Runtime, NothingPendingMeansCarryOn) {
  ConsoleFixture f;
  EXPECT_EQ(f.ExitCode([&] { f.rt.Check("anything"); }), -1);
  f.io.Fail(5);
  f.io.Fail(2);  // a later failure replaces the earlier one
  EXPECT_EQ(f.io.Take(), 2);
  EXPECT_EQ(f.io.Take(), 0);
  EXPECT_EQ(f.ExitCode([&] { f.rt.EndProgram(0); }), 0);
}

}  // namespace
