/*
 * Drives the DOS text file layer over real files, terminals, pipes and a hand-made driver, and
 * checks the bytes and error codes that come out. A test binds a TextFileRecord to a name with
 * Assign, opens it with Reset, Rewrite or Append, moves text through it and closes it. A failure
 * leaves its code in the shared io status until Take returns and clears it. A code left there
 * would stop later reads and writes and show up in a later check, so the tests take it after the
 * step that sets it. Files are prepared and inspected through dir rather than through the text
 * layer itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

#include "dos/record_file.h"
#include "dos/text_file.h"
#include "harness/dos_fixture.h"

namespace {

using platform::Str255;
using platform::Str30;
using platform::TextFileRecord;
using platform::TextMode;
using testing_support::DosFixture;

class DosTextFile : public DosFixture {
 protected:
  // Hands back a record already open for reading, with the io status drained so that later codes
  // belong to the test's own steps. The check is an EXPECT because ASSERT needs a function
  // returning void.
  TextFileRecord Open(const std::string& name, const std::string& content) {
    dir.Write(name, content);
    TextFileRecord f;
    dos.Texts().Assign(f, name);
    dos.Texts().Reset(f);
    EXPECT_EQ(io.Take(), 0);
    return f;
  }
};

// The search covers the last 128 bytes. In a 300-byte file that window starts at offset 172, so
// the marks at 250 and 280 are both inside and the earlier one wins, leaving 250 bytes before
// "NEW". The mark at 100 lies outside and stays as text.
TEST_F(DosTextFile, AppendCutsAtTheFirstCtrlZOfTheLastBytes) {
  const std::string body300(300, 'a');
  std::string z_inside = body300;
  z_inside[250] = 26;
  z_inside[280] = 26;
  std::string z_early = body300;
  z_early[100] = 26;  // more than 128 bytes before the end: text, not a mark
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty", "", "NEW"},
      {"no Ctrl-Z", body300, body300 + "NEW"},
      {"Ctrl-Z at the end", "ABC\x1A", "ABCNEW"},
      {"two inside the last 128", z_inside, z_inside.substr(0, 250) + "NEW"},
      {"only before the last 128", z_early, z_early + "NEW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("LIST.DAT", c.before);
    TextFileRecord f;
    // The file was written as LIST.DAT; the lower-case name must find that same file, or the
    // read-back below would not show the appended text.
    dos.Texts().Assign(f, "list.dat");
    dos.Texts().Append(f);
    EXPECT_EQ(f.mode, TextMode::kWriting);
    dos.Texts().Write(f, "NEW");
    dos.Texts().Close(f);
    EXPECT_EQ(io.Take(), 0);
    EXPECT_EQ(dir.Read("LIST.DAT"), c.after);
  }
}

// Past 4 GiB no DOS position reaches the end, yet the cut must still look at the real last
// bytes and nowhere else.
TEST_F(DosTextFile, AppendToAFileOfFourGigabytesLooksAtItsRealEnd) {
  // The end lies 300 bytes past 2^32, so an end cut down to 32 bits would come out as 300.
  constexpr off_t kSize = (off_t{1} << 32) + 300;
  // With an end wrongly taken as 300, the window would be 172 to 299 and would catch the mark at
  // 200; that mark must stay, and the file just grows by 3. The mark at kSize - 50 is inside the
  // true last 128 bytes, so the file is cut there and ends 47 bytes shorter than it began.
  const struct {
    const char* what;
    off_t z_at;
    off_t length_after;  // with "NEW" written
  } cases[] = {
      {"a Ctrl-Z where the end would be mod 2^32", 200, kSize + 3},
      {"a Ctrl-Z in the real last 128", kSize - 50, kSize - 50 + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "BIG.TXT";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extending by ftruncate leaves a hole instead of writing 4 GiB. Where the file system or a
    // size limit refuses that, the test is skipped, as it says nothing about the DOS layer.
    if (ftruncate(fd, kSize) != 0) GTEST_SKIP() << "no room for a sparse 4 GiB file";
    ASSERT_EQ(pwrite(fd, "\x1A", 1, c.z_at), 1);
    // No DOS position reaches the end: refused, and the position stays at 0.
    platform::DosReply h = dos.OpenHandle("big.txt", 0x40);
    ASSERT_EQ(h.error, 0);
    EXPECT_EQ(dos.SeekHandle(static_cast<std::uint16_t>(h.value), 0, 2).error, 5);
    // A move of 0 from the current position changes nothing and answers where the handle stands.
    EXPECT_EQ(dos.SeekHandle(static_cast<std::uint16_t>(h.value), 0, 1).value, 0u);
    dos.CloseHandle(static_cast<std::uint16_t>(h.value));
    TextFileRecord f;
    dos.Texts().Assign(f, "big.txt");
    dos.Texts().Append(f);
    dos.Texts().Write(f, "NEW");
    dos.Texts().Close(f);
    EXPECT_EQ(io.Take(), 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, c.length_after);
    char tail[3] = {};
    EXPECT_EQ(pread(fd, tail, 3, st.st_size - 3), 3);
    EXPECT_EQ(std::string(tail, 3), "NEW");
    close(fd);
    unlink(path.c_str());
  }
}

// A device has no end to search: reading a terminal's last bytes would wait for typing.
TEST_F(DosTextFile, AppendToADeviceWritesWithoutReading) {
  // A pseudo-terminal gives a real terminal device with no one typing: what is written to the
  // slave side can be read from the master.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // Held open here too, so what the child wrote stays readable after it closes its own.
  int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  for (const std::string& name : {std::string("/dev/null"), terminal}) {
    SCOPED_TRACE(name);
    // The append runs in a child because a read from the terminal would block for good. The child
    // leaves by _exit with the io code as its status, so it runs neither the rest of the test
    // program nor its exit handlers.
    pid_t pid = fork();
    if (pid == 0) {
      alarm(5);  // a hang ends the child, and fails the case
      TextFileRecord f;
      dos.Texts().Assign(f, name);
      dos.Texts().Append(f);
      dos.Texts().Write(f, "NEW");
      dos.Texts().Close(f);
      _exit(io.Take());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // If the alarm ended the child, it did not exit normally and there is no exit status to
    // compare, so this must be checked first.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The wait is bounded to two seconds, so a missing write fails here instead of blocking in the
  // read below. "NEW" has no line end, which the terminal's output processing might otherwise
  // change.
  pollfd p{master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  char got[8] = {};
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(read(master, got, sizeof got))), "NEW");
  close(slave);
  close(master);
}

TEST_F(DosTextFile, OpeningAMissingFileLeavesItClosed) {
  TextFileRecord f;
  dos.Texts().Assign(f, "NONE.DAT");
  dos.Texts().Append(f);  // the plain driver does not create
  EXPECT_EQ(io.Take(), 2);
  EXPECT_EQ(f.mode, TextMode::kClosed);
  dos.Texts().Reset(f);
  EXPECT_EQ(io.Take(), 2);
  dos.Texts().Close(f);
  EXPECT_EQ(io.Take(), 103);
  EXPECT_FALSE(dir.Exists("NONE.DAT"));

  // A record that was never given a name fails with 102, unlike a named file that is missing,
  // which gives 2.
  TextFileRecord unbound;
  dos.Texts().Reset(unbound);
  EXPECT_EQ(io.Take(), 102);
}

// The line of 300 fills the string with 255 characters, and the other 45 are dropped together with
// the line end, so the next read starts at "second". CR LF, a lone LF and a lone CR each end one
// line; were CR LF counted as two, an empty line would follow the long one. The last line needs no
// ending.
TEST_F(DosTextFile, ReadsLinesUpToTheCapacityAndSkipsTheRest) {
  const std::string long_line(300, 'L');
  TextFileRecord f = Open("T.TXT", long_line + "\r\nsecond\nthird\rfourth\r\nlast");
  Str255 line;
  dos.Texts().ReadLine(f, line);
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(line.str(), long_line.substr(0, 255));
  for (const char* want : {"second", "third", "fourth", "last"}) {
    EXPECT_FALSE(dos.Texts().Eof(f));
    dos.Texts().ReadLine(f, line);
    EXPECT_EQ(line, want);
  }
  EXPECT_TRUE(dos.Texts().Eof(f));
  // Reading on at the end empties the string and is not an error: the code taken below is still 0.
  dos.Texts().ReadLine(f, line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(io.Take(), 0);

  TextFileRecord g = Open("S.TXT", "A name longer than thirty characters\r\nnext\r\n");
  // The limit comes from the string passed in: 30 characters are kept here, and the rest of that
  // line is skipped as before.
  Str30 short_text;
  dos.Texts().ReadLine(g, short_text);
  EXPECT_EQ(short_text, "A name longer than thirty char");
  dos.Texts().ReadLine(g, short_text);
  EXPECT_EQ(short_text, "next");
}

// The mark ends "two" as a line end would, but it is not consumed: Eof is true and further reads
// give nothing, though "hidden" still follows in the file.
TEST_F(DosTextFile, CtrlZEndsTheText) {
  TextFileRecord f = Open("Z.TXT", "one\r\ntwo\x1Ahidden\r\n");
  Str255 line;
  dos.Texts().ReadLine(f, line);
  EXPECT_FALSE(dos.Texts().Eof(f));
  dos.Texts().ReadLine(f, line);
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(dos.Texts().Eof(f));
  dos.Texts().ReadLine(f, line);
  EXPECT_EQ(line, "");
  TextFileRecord empty = Open("E2.TXT", "");
  EXPECT_TRUE(dos.Texts().Eof(empty));
  EXPECT_EQ(io.Take(), 0);
}

TEST_F(DosTextFile, ReadsIntegers) {
  // Blanks and line ends before the number are skipped, then everything up to the next blank or
  // the end must form one number. So "12x" and "1-2" fail as a whole with 106 and value 0 instead
  // of giving 12 or 1. The limits of 32 bits are accepted, and one past the upper limit is 106.
  // The last row splits its literal because "\x1A7" would be read as a single escape.
  const struct {
    std::string text;
    std::int32_t value;
    std::uint16_t code;
  } cases[] = {
      {"42", 42, 0},
      {" \t\r\n\r\n  -17 rest", -17, 0},
      {"+5\r\n", 5, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", INT32_MIN, 0},
      {"2147483648", 0, 106},
      {"99999999999999999999", 0, 106},
      {"12x", 0, 106},
      {"x12", 0, 106},
      {"-", 0, 106},
      {"1-2", 0, 106},
      {"  \r\n\t ", 0, 0},  // nothing but blanks: 0 and no error
      {"", 0, 0},
      {"\r\n\x1A"
       "7",
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextFileRecord f = Open("N.TXT", c.text);
    EXPECT_EQ(dos.Texts().ReadInt(f), c.value);
    EXPECT_EQ(io.Take(), c.code);
    dos.Texts().Close(f);
  }
}

TEST_F(DosTextFile, ReadsTheMemoShape) {
  TextFileRecord f = Open("DUSKIGM.DAT", "C:\\GAMES\\ORB\\\r\n3  trailing\r\n");
  Str255 game_dir;
  dos.Texts().ReadLine(f, game_dir);
  EXPECT_EQ(game_dir, "C:\\GAMES\\ORB\\");
  // The number ends before the blank that follows it, and nothing after it is consumed, so the
  // next ReadLine returns the remainder with both spaces.
  EXPECT_EQ(dos.Texts().ReadInt(f), 3);
  dos.Texts().ReadLine(f, game_dir);  // the rest of the number's line
  EXPECT_EQ(game_dir, "  trailing");
  EXPECT_TRUE(dos.Texts().Eof(f));
  dos.Texts().Close(f);
  EXPECT_EQ(io.Take(), 0);
}

TEST_F(DosTextFile, WritesThroughThe128ByteBuffer) {
  dir.Write("OUT.TXT", "old content that goes");
  TextFileRecord f;
  dos.Texts().Assign(f, "out.txt");
  dos.Texts().Rewrite(f);
  EXPECT_EQ(dir.Read("OUT.TXT"), "");  // emptied at once
  // Of the 200 bytes, 128 go out as a full buffer and 72 wait. The two line ends and "-305" add 8,
  // so 80 bytes are still in memory until Close writes them.
  dos.Texts().Write(f, std::string(200, 'w'));
  EXPECT_EQ(dir.Read("OUT.TXT").size(), 128u);  // one buffer's worth so far
  dos.Texts().WriteLineEnd(f);
  dos.Texts().WriteInt(f, -305);
  dos.Texts().WriteLineEnd(f);
  dos.Texts().Close(f);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("OUT.TXT"), std::string(200, 'w') + "\r\n-305\r\n");
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

// The codes tell the cases apart: 105 for writing to a record open for reading, 104 for reading
// from one open for writing, 103 for one that is not open. Eof on a closed record answers true, so
// a loop on it stops, and also sets 103.
TEST_F(DosTextFile, WrongDirectionAndClosedFilesGiveTheirCodes) {
  TextFileRecord in = Open("R.TXT", "abc");
  dos.Texts().Write(in, "x");
  EXPECT_EQ(io.Take(), 105);
  dos.Texts().Close(in);
  dos.Texts().Close(in);
  EXPECT_EQ(io.Take(), 103);
  // Filled beforehand to show that a refused read leaves the caller's string alone; the value is
  // compared after both refusals.
  Str255 line = "unchanged";
  dos.Texts().ReadLine(in, line);
  EXPECT_EQ(io.Take(), 103);
  EXPECT_TRUE(dos.Texts().Eof(in));
  EXPECT_EQ(io.Take(), 103);

  TextFileRecord out;
  dos.Texts().Assign(out, "W.TXT");
  dos.Texts().Rewrite(out);
  dos.Texts().ReadLine(out, line);
  EXPECT_EQ(io.Take(), 104);
  EXPECT_EQ(line, "unchanged");
  dos.Texts().Close(out);
  EXPECT_EQ(io.Take(), 0);
}

TEST_F(DosTextFile, APendingCodeStopsReadsAndWritesOnly) {
  TextFileRecord out;
  dos.Texts().Assign(out, "P.TXT");
  dos.Texts().Rewrite(out);
  // Stands for a failure not yet taken. Write must then do nothing at all: had "lost" reached the
  // buffer, Close, which still runs, would have put it into the file.
  io.Fail(5);
  dos.Texts().Write(out, "lost");
  dos.Texts().WriteLineEnd(out);
  EXPECT_EQ(io.Pending(), 5);
  dos.Texts().Close(out);  // still runs
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(dir.Read("P.TXT"), "");

  TextFileRecord in = Open("Q.TXT", "line\r\n");
  io.Fail(2);
  Str255 line = "unchanged";
  dos.Texts().ReadLine(in, line);
  EXPECT_EQ(line, "unchanged");
  dos.Texts().Close(in);
  dos.Texts().Close(in);  // a failure of another operation replaces the code
  EXPECT_EQ(io.Take(), 103);
}

// The holder's deny-write claim must be checked before Rewrite empties the file; a refusal that
// came after would leave nothing of "theirs". Once the holder closes, the same record opens
// without a new Assign.
TEST_F(DosTextFile, ACreateRefusedBySharingLeavesTheFileWhole) {
  dir.Write("HELD.DAT", "theirs");
  platform::DosReply held = dos.OpenHandle("HELD.DAT", 0x20);  // read, deny write
  ASSERT_EQ(held.error, 0);
  TextFileRecord f;
  dos.Texts().Assign(f, "HELD.DAT");
  dos.Texts().Rewrite(f);
  EXPECT_EQ(io.Take(), 5);
  dos.Texts().Append(f);
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(dir.Read("HELD.DAT"), "theirs");
  dos.Texts().Reset(f);  // reading in compatibility mode is refused as well
  EXPECT_EQ(io.Take(), 5);
  dos.CloseHandle(static_cast<std::uint16_t>(held.value));
  dos.Texts().Reset(f);
  EXPECT_EQ(io.Take(), 0);
  dos.Texts().Close(f);
}

// Runs `body` with host descriptor `fd` replaced by the ends of a pipe.
std::string WithPipedFd(int fd, const std::string& input, const std::function<void()>& body) {
  // Anything stdio still holds goes out first, so that it cannot end up in the pipe once the
  // descriptor is swapped.
  std::fflush(nullptr);
  int saved = dup(fd);
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  std::string out;
  if (fd == STDIN_FILENO) {
    // The input is written before anyone reads, so it has to fit in the pipe's own buffer. Closing
    // the write end afterwards lets the body meet an end of file instead of waiting for more.
    EXPECT_EQ(write(p[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(p[1]);
    dup2(p[0], fd);
    close(p[0]);
    body();
  } else {
    dup2(p[1], fd);
    close(p[1]);
    body();
    // Putting the old descriptor back closes the last write end of the pipe. Without that, the
    // read below would wait for ever if the body wrote nothing. A single read takes at most 256
    // bytes, so longer output would be cut.
    dup2(saved, fd);
    char buf[256];
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n > 0) out.assign(buf, static_cast<std::size_t>(n));
    close(p[0]);
  }
  // For input this is where the descriptor is restored; for output it repeats the step above.
  dup2(saved, fd);
  close(saved);
  return out;
}

TEST_F(DosTextFile, TheEmptyNameIsStandardInputAndOutput) {
  std::string shown = WithPipedFd(STDOUT_FILENO, "", [&] {
    TextFileRecord f;
    dos.Texts().Assign(f, "");
    dos.Texts().Rewrite(f);
    dos.Texts().Write(f, "to the screen");
    dos.Texts().WriteLineEnd(f);
    dos.Texts().Close(f);
  });
  EXPECT_EQ(shown, "to the screen\r\n");
  Str255 typed;
  WithPipedFd(STDIN_FILENO, "typed\r\nmore", [&] {
    TextFileRecord f;
    dos.Texts().Assign(f, "");
    dos.Texts().Reset(f);
    dos.Texts().ReadLine(f, typed);
    dos.Texts().Close(f);
  });
  EXPECT_EQ(typed, "typed");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_GE(fcntl(STDOUT_FILENO, F_GETFD), 0);  // the host's own stays open
}

// A driver of its own plugs into the same record: the machinery calls its routines.
TEST_F(DosTextFile, AnotherDriverSuppliesItsOwnRoutines) {
  // Both strings are declared before the record because its routines hold references to them, and
  // the record is destroyed first.
  std::string sink;
  std::string calls;
  TextFileRecord f;
  f.name = "anything";
  f.open = [&](TextFileRecord& r) -> std::uint16_t {
    calls += "open ";
    r.in_out = [&](TextFileRecord& w) -> std::uint16_t {
      calls += "io" + std::to_string(w.buffer_pos) + " ";
      sink.append(w.buffer.data(), w.buffer_pos);
      // The driver itself marks the buffer as emptied after taking buffer_pos bytes from its
      // start.
      w.buffer_pos = 0;
      return 0;
    };
    r.flush = [&](TextFileRecord&) -> std::uint16_t {
      calls += "flush ";
      return 0;
    };
    r.close = [&](TextFileRecord&) -> std::uint16_t {
      calls += "close";
      return 0;
    };
    return 0;
  };
  dos.Texts().Append(f);
  EXPECT_EQ(f.mode, TextMode::kWriting);  // appending never stays a mode
  dos.Texts().Write(f, std::string(130, 'x'));
  dos.Texts().WriteLineEnd(f);
  dos.Texts().Close(f);
  // The 130 characters fill the buffer once, at 128. The 2 left over, with CR and LF, make the 4
  // bytes that Close hands to in_out before it calls the driver's close.
  EXPECT_EQ(calls, "open io128 flush io4 close");
  EXPECT_EQ(sink, std::string(130, 'x') + "\r\n");
  EXPECT_EQ(io.Take(), 0);

  // The code an open routine returns reaches io unchanged, and the record stays closed.
  f.open = [](TextFileRecord&) -> std::uint16_t { return 4; };
  dos.Texts().Rewrite(f);
  EXPECT_EQ(io.Take(), 4);
  EXPECT_EQ(f.mode, TextMode::kClosed);
}

TEST_F(DosTextFile, AnyContentReadsToTheEndWithDefinedCodes) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(static_cast<std::size_t>(rng() % 2000), '\0');
    // About a quarter of the bytes come from the seven characters that matter to the parser; the
    // index stays below 7 and so never picks the literal's closing zero. The rest are arbitrary.
    for (char& b : bytes) b = static_cast<char>(rng() % 4 == 0 ? "\r\n\x1A -+7"[rng() % 7] : rng());
    TextFileRecord f = Open("RAND.BIN", bytes);
    int steps = 0;
    // Eof must come true by itself. The step limit turns a call that consumes nothing into a
    // failure instead of an endless loop, and lies well above the 1999 bytes a file can have.
    while (!dos.Texts().Eof(f) && steps < 5000) {
      Str255 line;
      if (steps % 2 == 0) {
        dos.Texts().ReadLine(f, line);
      } else {
        dos.Texts().ReadInt(f);
      }
      std::uint16_t code = io.Take();
      ASSERT_TRUE(code == 0 || code == 106) << code;
      ++steps;
    }
    ASSERT_LT(steps, 5000);
    dos.Texts().Close(f);
    ASSERT_EQ(io.Take(), 0);
  }
}

// A record owns its handle: copies cannot exist, and a record moved from is closed, so
// closing it can never close the handle another file has since been given.
TEST_F(DosTextFile, RecordsOwnTheirHandles) {
  static_assert(!std::is_copy_constructible_v<TextFileRecord>);
  static_assert(!std::is_copy_assignable_v<TextFileRecord>);
  static_assert(!std::is_copy_constructible_v<platform::RecordFile>);
  static_assert(!std::is_copy_assignable_v<platform::RecordFile>);

  TextFileRecord first = Open("A.TXT", "a\r\n");
  TextFileRecord moved = std::move(first);
  dos.Texts().Close(first);   // NOLINT(bugprone-use-after-move): closing what was moved from
  EXPECT_EQ(io.Take(), 103);  // the moved-from record has nothing open
  // Opened after the moved-from record was closed: had that Close released the handle now held by
  // moved, this file could have been given it, and the two reads below would mix up their
  // contents.
  TextFileRecord other = Open("B.TXT", "b\r\n");
  Str255 line;
  dos.Texts().ReadLine(moved, line);
  EXPECT_EQ(line.view(), "a");
  dos.Texts().ReadLine(other, line);
  EXPECT_EQ(line.view(), "b");
  EXPECT_EQ(io.Take(), 0);

  platform::RecordFile rec;
  dos.Records().Assign(rec, "A.TXT");
  dos.Records().Reset(rec, 1);
  platform::RecordFile rec_moved = std::move(rec);
  EXPECT_FALSE(rec.IsOpen());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(rec_moved.IsOpen());
  dos.Records().Close(rec);
  EXPECT_EQ(io.Take(), 103);
  dos.Records().Close(rec_moved);
  dos.Texts().Close(moved);
  dos.Texts().Close(other);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

// Binding an open record to another name lets go of the first file: its handle and its
// claim, so the file is free for others, and what was written reaches it.
TEST_F(DosTextFile, AssigningAnOpenRecordReleasesItsFile) {
  TextFileRecord f;
  dos.Texts().Assign(f, "HELD.TXT");
  dos.Texts().Rewrite(f);
  // Four bytes do not fill the 128-byte buffer, so they are still in memory when Assign runs, and
  // it has to write them out before letting go of the handle.
  dos.Texts().Write(f, "kept");
  dos.Texts().Assign(f, "OTHER.TXT");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
  EXPECT_EQ(dir.Read("HELD.TXT"), "kept");
  // Asks for the file with deny all, which a claim left behind by the record would refuse.
  platform::DosReply r = dos.OpenHandle("HELD.TXT", 0x12);
  EXPECT_EQ(r.error, 0);
  dos.CloseHandle(static_cast<std::uint16_t>(r.value));
}

}  // namespace
