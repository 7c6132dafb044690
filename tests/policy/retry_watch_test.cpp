/*
 * Checks the text given for an error code, the time stamp put before a log line, and the watch
 * that decides whether a failed file operation is tried again or reported. The watch tests share
 * one fixture: a call with limit 0 starts the watch, later calls pass the limit and the latest
 * code, and the test moves a fake clock between them. Once the deadline has passed, a failure
 * writes its report to the screen and to ERROR.LOG and ends the program with code 0. The tests
 * turn that ending into a plain number and then read back the screen and the file.
 */
#include "policy/retry_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "console/memory_backend.h"
#include "harness/files_fixture.h"
#include "harness/other_process.h"
#include "policy/error_text.h"
#include "screen/coded_writer.h"

namespace {

using platform::Date;
using platform::TimeOfDay;
using policy::ErrorText;
using policy::TimeStamp;
using policy::TwoDigits;
using testing_support::FilesFixture;

// Codes such as 7, 19, 153, 217 and the negative one are gaps in the table and share one fallback
// text with 0, while 163 has an entry of its own. A new entry must leave those gaps falling
// through.
TEST(ErrorText, TheTableAndWhatItLacks) {
  const struct {
    std::int16_t code;
    const char* text;
  } cases[] = {
      {0, "Unknown Error"},
      {1, "Invalid function number"},
      {5, "File access denied"},
      {7, "Unknown Error"},
      {18, "No more files"},
      {19, "Unknown Error"},
      {103, "File not open"},
      {106, "Invalid numeric format"},
      {150, "Disk is write-protected"},
      {151, "Bad drive request struct length"},
      {153, "Unknown Error"},
      {155, "Unknown Error"},
      {163, "Strange Ass Error?! (unknown)"},
      {200, "Division by zero"},
      {216, "General Protection fault"},
      {217, "Unknown Error"},
      {255, "Control Break Exit"},
      {-1, "Unknown Error"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

TEST(TimeStamp, TwoDigitsAndTheStamp) {
  // Two digits is a minimum width, not a cut: 7 gains a zero, and 123 comes out whole.
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(11), "11");
  EXPECT_EQ(TwoDigits(123), "123");
  const struct {
    TimeOfDay time;
    Date date;
    const char* shown;
  } cases[] = {
      {{15, 7, 0, 0}, {2026, 11, 5, 4}, "3:07 PM ON 11-05 "},
      {{0, 5, 0, 0}, {2027, 1, 1, 5}, "0:05 AM ON 01-01 "},
      {{12, 5, 0, 0}, {2026, 12, 22, 2}, "12:05 AM ON 12-22 "},  // noon keeps AM
      {{13, 5, 59, 99}, {2026, 6, 30, 2}, "1:05 PM ON 06-30 "},
      {{23, 59, 0, 0}, {2026, 12, 31, 4}, "11:59 PM ON 12-31 "},
  };
  // Codes are stripped here so that the cases show the hour rule alone: 13 becomes 1 PM, 0 stays
  // 0, and 12 is not reduced.
  for (const auto& c : cases) {
    testing_support::ConsoleFixture f;
    f.clock.Set(c.time);
    f.clock.SetDate(c.date);
    EXPECT_EQ(screen::StripCodes(TimeStamp(f.con)), c.shown) << c.shown;
  }
  testing_support::ConsoleFixture f;
  f.clock.Set({15, 7, 0, 0});
  f.clock.SetDate({2026, 11, 5, 4});
  // A colour code is the backquote and one character, so the digits after it are text: `907 is
  // colour 9 and then 07, and `911 is colour 9 and then 11.
  EXPECT_EQ(TimeStamp(f.con), "`93`%:`907 PM ON `911`%-`905 ");
}

// A clock read just as midnight passes: the time and then the date, read apart, give 23:59
// of one day and the date of the next; one reading gives both of one instant.
class MidnightClock final : public platform::Clock {
 public:
  // Now and Today contradict each other across the year's end, while Read pairs 23:59 with 31
  // December. A stamp built from the two separate calls would show 01-01 and fail the test below.
  TimeOfDay Now() override { return {23, 59, 59, 99}; }
  Date Today() override { return {2027, 1, 1, 5}; }
  platform::Moment Read() override { return {{2026, 12, 31, 4}, {23, 59, 59, 99}}; }
  std::int64_t SteadyMs() override { return 0; }
};

TEST(TimeStamp, DateAndTimeOfOneInstant) {
  platform::FakeClock unused;
  platform::MemoryBackend keys{unused};
  MidnightClock clock;
  platform::Console con{keys, clock};
  EXPECT_EQ(screen::StripCodes(TimeStamp(con)), "11:59 PM ON 12-31 ");
}

class RetryWatch : public FilesFixture {
 protected:
  void At(TimeOfDay t) { c.clock.Set(t); }
  // The watch's answer, or the exit code when it reported.
  int Ask(std::int32_t limit, std::int32_t code, const char* label = "READING ORBITS.DAT") {
    bool done = false;
    // ExitCode gives -1 when the callback returns normally, and then the watch's own answer
    // counts. Adding 100 to a real exit code keeps code 0 apart from kTryAgain, which is 0 as
    // well.
    const int exit = c.ExitCode([&] { done = watch.RetryWatch(limit, code, label); });
    return exit >= 0 ? 100 + exit : done;
  }
  static constexpr int kTryAgain = 0, kDone = 1, kReported = 100;

  policy::Watchdog watch{ops};
};

TEST_F(RetryWatch, DeadlineIsStrictlyPastStartPlusLimit) {
  const struct {
    const char* what;
    TimeOfDay start;
    TimeOfDay now;
    std::int32_t code;
    int answer;
  } cases[] = {
      {"a failure before the deadline", {10, 0, 0, 0}, {10, 0, 1, 0}, 5, kTryAgain},
      {"a failure at exactly the deadline", {10, 0, 0, 0}, {10, 0, 3, 0}, 5, kTryAgain},
      {"the first failure after it", {10, 0, 0, 0}, {10, 0, 3, 1}, 5, kReported},
      {"a success past the deadline", {10, 0, 0, 0}, {10, 0, 9, 0}, 0, kDone},
      {"over midnight, at the deadline", {23, 59, 59, 0}, {0, 0, 2, 0}, 5, kTryAgain},
      {"over midnight, after it", {23, 59, 59, 0}, {0, 0, 2, 1}, 5, kReported},
  };
  // The limit counts hundredths of a second, so 300 puts the deadline of a 10:00:00.00 start at
  // 10:00:03.00. That instant still allows another try, and 10:00:03.01 does not. The loop
  // variable is t because c is the fixture's console.
  for (const auto& t : cases) {
    At(t.start);
    EXPECT_EQ(Ask(0, 5), kTryAgain) << t.what;  // limit 0 starts it, whatever the code
    c.clock.AdvanceTo(t.now);
    EXPECT_EQ(Ask(300, t.code), t.answer) << t.what;
  }
}

TEST_F(RetryWatch, FailuresThenSuccessAndAPauseBetweenTries) {
  At({8, 0, 0, 0});
  EXPECT_EQ(Ask(0, 0, ""), kTryAgain);
  const std::int64_t begun = c.con.SteadyMs();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Ask(300, 5), kTryAgain);
  // Each try again slept 10 ms, through the console's clock.
  EXPECT_EQ(c.con.SteadyMs() - begun, 50);
  EXPECT_EQ(Ask(300, 0), kDone);
  EXPECT_FALSE(dir.Exists("ERROR.LOG"));
  // Failures that never end are reported once three seconds have passed.
  int tries = 0;
  while (Ask(300, 5) == kTryAgain) ++tries;
  // The success above did not restart the watch, so 50 ms are already used. The failures at 50, 60
  // and so on up to 3000 ms are tried again, which makes 296, and the one at 3010 ms is reported.
  EXPECT_EQ(tries, 300 - 5 + 1);
}

// Daylight saving ends at 03:00 while the game holds the file for a moment: the watch goes on
// for its three seconds, and the stamp shows the time of day as the clock now has it.
TEST_F(RetryWatch, AStepOfTheWallClockNeitherEndsNorStretchesTheWatch) {
  c.clock.SetDate({2026, 10, 25, 0});
  At({3, 0, 0, 0});
  Ask(0, 0);
  At({2, 0, 0, 50});
  EXPECT_EQ(Ask(300, 5), kTryAgain) << "the clock went back an hour";
  At({4, 0, 0, 50});
  EXPECT_EQ(Ask(300, 5), kTryAgain) << "the clock went on an hour";
  At({2, 0, 0, 50});
  // The two tries above slept 10 ms each, so 2980 ms more bring the watch to exactly 3000 ms. The
  // next try is still allowed, and its own sleep carries the watch past the deadline.
  c.clock.Advance(3000 - 20);
  EXPECT_EQ(Ask(300, 5), kTryAgain) << "three seconds in all";
  EXPECT_EQ(Ask(300, 5), kReported) << "and then the report";
  EXPECT_EQ(dir.Read("ERROR.LOG"),
            "2:00 AM ON 10-25    ERROR 5 with file READING ORBITS.DAT File access denied\r\n");
}

// The report at 3:07 PM on 5 November, on the screen and in ERROR.LOG, byte for byte.
TEST_F(RetryWatch, ReportOnTheScreenAndInTheLog) {
  dir.Write("ERROR.LOG", "earlier\r\n");
  c.clock.SetDate({2026, 11, 5, 4});
  const struct {
    TimeOfDay time;
    std::int32_t code;
    const char* label;
    const char* screen;
    const char* log;
  } cases[] = {
      {{15, 7, 0, 0},
       5,
       "READING ORBITS.DAT",
       "  ERROR 5 with file READING ORBITS.DAT File access denied",
       "3:07 PM ON 11-05    ERROR 5 with file READING ORBITS.DAT File access denied\r\n"},
      {{0, 5, 0, 0},
       2,
       "RESETTING ORBITS.DAT",
       "  ERROR 2 with file RESETTING ORBITS.DAT File not found",
       "0:05 AM ON 11-06    ERROR 2 with file RESETTING ORBITS.DAT File not found\r\n"},
      {{12, 5, 0, 0},
       65541,
       "SEEKING ORBITS.DAT",
       "  ERROR 65541 with file SEEKING ORBITS.DAT File access denied",
       "12:05 AM ON 11-06    ERROR 65541 with file SEEKING ORBITS.DAT File access denied\r\n"},
  };
  std::string log = "earlier\r\n";
  // The log grows from case to case, so each report must be appended to what is there. Code 65541
  // is 65536 + 5: the number is shown whole, but its text is that of 5, the value left in 16 bits.
  for (const auto& t : cases) {
    c.con.ClearScreen();
    c.con.SetTextAttr(0x1E);
    if (t.time.hour == 0) {
      c.clock.SetDate({2026, 11, 6, 5});
      io().Fail(103);  // left unread by someone: the report still ends with 0
    }
    At(t.time);
    Ask(0, 0);
    c.clock.Advance(3010);
    EXPECT_EQ(Ask(300, t.code, t.label), kReported + 0) << t.label;  // exit code 0
    EXPECT_EQ(c.RowText(1), "") << t.label;
    EXPECT_EQ(c.RowText(2), t.screen) << t.label;
    EXPECT_EQ(c.Attr(3, 2), 0x1E) << "in the colours in force";
    EXPECT_EQ(c.con.CursorY(), 3);
    log += t.log;
    EXPECT_EQ(dir.Read("ERROR.LOG"), log) << t.label;
  }
}

TEST_F(RetryWatch, ReportStandsWhenTheLogCannotBeWritten) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const auto result = testing_support::InChild([&] {
    At({15, 7, 0, 0});
    Ask(0, 0);
    c.clock.Advance(3010);
    // The answer travels back from the child as bits: 1 for a wrong answer, 2 for a wrong screen.
    // Row 3 must be empty, so the failed log write adds no message of its own.
    const int answer = Ask(300, 5);
    const bool whole =
        c.RowText(2) == "  ERROR 5 with file READING ORBITS.DAT File access denied" &&
        c.RowText(3).empty();
    return (answer == kReported ? 0 : 1) | (whole ? 0 : 2);
  });
  // The write permission comes back before the skip and the checks, either of which may leave the
  // test early.
  chmod(dir.path().c_str(), 0755);
  if (!result) GTEST_SKIP() << "cannot give up the rights of root";
  EXPECT_EQ(*result, 0);
  EXPECT_FALSE(dir.Exists("ERROR.LOG"));
}

}  // namespace
