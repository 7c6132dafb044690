#include "share/shared_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "dos/claim_hook.h"
#include "dos/text_file.h"
#include "harness/dos_fixture.h"

namespace {

using platform::TextFileRecord;
using platform::TextMode;

class SharedText : public testing_support::DosFixture {
 protected:
  // Appends `text` to `name` through the shared driver; the code the open gave, after which
  // the close's code must be 0 (or 103 when the open failed).
  std::uint16_t AppendText(const std::string& name, const std::string& text) {
    TextFileRecord f;
    driver.AssignShared(f, platform::Str255(name));
    dos.Append(f);
    const std::uint16_t opened = io.Take();
    dos.Write(f, text);
    dos.Close(f);
    EXPECT_EQ(io.Take(), opened == 0 ? 0 : 103) << name;
    return opened;
  }

  share::SharedDriver driver{dos, dos};
};

// Where appended text begins, and that it ends the file.
TEST_F(SharedText, AppendsAtTheTextEndOfTheLastBlock) {
  const std::string a300(300, 'a');
  const std::string z = "\x1A";
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"an empty file", "", "NEW"},
      {"300 bytes without a Ctrl-Z", a300, a300 + "NEW"},
      {"ABC and a Ctrl-Z", "ABC" + z, "ABCNEW"},
      {"bytes after the Ctrl-Z", "ABC" + z + "xyz", "ABCNEW"},
      {"the first of two Ctrl-Zs", "AB" + z + "C" + z, "ABNEW"},
      {"a Ctrl-Z at the start of the last block", std::string(256, 'b') + z + "cc",
       std::string(256, 'b') + "NEW"},
      {"a Ctrl-Z in an earlier block is text", "x" + z + std::string(200, 'y'),
       "x" + z + std::string(200, 'y') + "NEW"},
      {"exactly one block ending in a Ctrl-Z", std::string(127, 'c') + z,
       std::string(127, 'c') + "NEW"},
  };
  for (const auto& c : cases) {
    dir.Write("LIST.DAT", c.before);
    EXPECT_EQ(AppendText("LIST.DAT", "NEW"), 0) << c.what;
    EXPECT_EQ(dir.Read("LIST.DAT"), c.after) << c.what;
    EXPECT_EQ(dos.OpenMode(), 0x02) << c.what;
  }
}

TEST_F(SharedText, AppendingNothingCutsAtTheAppendPoint) {
  dir.Write("LIST.DAT", "ABC\x1Axyz");
  EXPECT_EQ(AppendText("LIST.DAT", ""), 0);
  EXPECT_EQ(dir.Read("LIST.DAT"), "ABC");
}

TEST_F(SharedText, AppendingToAMissingFileCreatesIt) {
  EXPECT_EQ(AppendText("NEW.DAT", "line"), 0);
  EXPECT_EQ(driver.SharedDosError(), 0);
  EXPECT_EQ(dir.Read("NEW.DAT"), "line");
  // A missing directory is path not found, and nothing is made.
  EXPECT_EQ(AppendText("NOWHERE\\NEW.DAT", "line"), 3);
  EXPECT_EQ(driver.SharedDosError(), 3);
  EXPECT_FALSE(dir.Exists("NOWHERE"));
  EXPECT_EQ(dos.OpenMode(), 0x02);
}

// A missing list is made with its text in it: until the close nobody finds it, empty or
// not; and a list another program made meanwhile gets the text after its own.
TEST_F(SharedText, AMissingListAppearsWithItsText) {
  for (const bool made_meanwhile : {false, true}) {
    SCOPED_TRACE(made_meanwhile ? "made meanwhile" : "still missing");
    TextFileRecord f;
    driver.AssignShared(f, "NEW.DAT");
    dos.Append(f);
    ASSERT_EQ(io.Take(), 0);
    dos.Write(f, "Dusk");
    dos.WriteLineEnd(f);
    EXPECT_FALSE(dir.Exists("NEW.DAT"));
    if (made_meanwhile) dir.Write("NEW.DAT", "Theirs\r\n");
    dos.Close(f);
    EXPECT_EQ(io.Take(), 0);
    EXPECT_EQ(dir.Read("NEW.DAT"), made_meanwhile ? "Theirs\r\nDusk\r\n" : "Dusk\r\n");
    EXPECT_EQ(dos.OpenHandleCount(), 0u);
    std::filesystem::remove(dir / "NEW.DAT");
  }
}

// Another program that appends without any lock while our append is open, or that makes the
// missing list just before we do: its line stays, in front of ours.
TEST_F(SharedText, WhatAnotherProgramAppendsMeanwhileStays) {
  const std::string other = "Other|OTHER.EXE\r\n", theirs = "Theirs|THEIRS.EXE\r\n";
  const auto lockless_append = [&] {
    const int fd = open((dir / "LIST.DAT").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
    close(fd);
  };
  // Between our open and our close, on a list that is there.
  dir.Write("LIST.DAT", other);
  TextFileRecord f;
  driver.AssignShared(f, "LIST.DAT");
  dos.Append(f);
  ASSERT_EQ(io.Take(), 0);
  dos.Write(f, "Dusk");
  dos.WriteLineEnd(f);
  lockless_append();
  dos.Close(f);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("LIST.DAT"), other + theirs + "Dusk\r\n");

  // Between finding the list absent and making it: made there and then, at our claim on the
  // file we are about to name.
  struct MakeItFirst : platform::dos::ClaimHook {
    std::function<void()> make;
    std::uint16_t Take(const platform::dos::ClaimTarget&) override {
      if (make) std::exchange(make, nullptr)();
      return 0;
    }
    void Release(const platform::dos::ClaimTarget&) override {}
  };
  platform::IoStatus io2;
  platform::Dos dos2{io2};
  dos2.ChDir(dir.path());
  auto hook = std::make_unique<MakeItFirst>();
  hook->make = lockless_append;
  ASSERT_TRUE(dos2.SetClaimHook(std::move(hook)));
  std::filesystem::remove(dir / "LIST.DAT");
  share::SharedDriver driver2{dos2, dos2};
  driver2.AssignShared(f, "LIST.DAT");
  dos2.Append(f);
  EXPECT_EQ(io2.Take(), 0);
  dos2.Write(f, "Dusk");
  dos2.WriteLineEnd(f);
  dos2.Close(f);
  EXPECT_EQ(io2.Take(), 0);
  EXPECT_EQ(dir.Read("LIST.DAT"), theirs + "Dusk\r\n");

  // Between finding the end just before the write and reading the last block there: what
  // came after that end is theirs, and ours goes after it, not over it.
  struct AppendsOnceTheEndIsFound final : platform::HandleCalls {
    platform::HandleCalls& dos;
    std::function<void()> append;
    int ends = 0;
    explicit AppendsOnceTheEndIsFound(platform::HandleCalls& d) : dos(d) {}
    std::uint8_t OpenMode() const override { return dos.OpenMode(); }
    void SetOpenMode(std::uint8_t mode) override { dos.SetOpenMode(mode); }
    platform::DosReply OpenHandle(std::string_view n, std::uint8_t m,
                                  platform::LinkRule l) override {
      return dos.OpenHandle(n, m, l);
    }
    std::uint16_t TestOpen(std::string_view n, std::uint8_t m, platform::LinkRule l) override {
      return dos.TestOpen(n, m, l);
    }
    platform::DosReply CreateHandle(std::string_view n, std::uint8_t a) override {
      return dos.CreateHandle(n, a);
    }
    platform::DosReply CreateNewHandle(std::string_view n, std::uint8_t a) override {
      return dos.CreateNewHandle(n, a);
    }
    platform::DosReply CreateScratchHandle(std::string_view n) override {
      return dos.CreateScratchHandle(n);
    }
    platform::DosReply ReadHandle(std::uint16_t h, char* b, std::uint16_t c) override {
      return dos.ReadHandle(h, b, c);
    }
    platform::DosReply WriteHandle(std::uint16_t h, const char* b, std::uint16_t c) override {
      return dos.WriteHandle(h, b, c);
    }
    platform::DosReply WriteAtEnd(std::uint16_t h, const char* b, std::uint16_t c) override {
      return dos.WriteAtEnd(h, b, c);
    }
    platform::DosReply SeekHandle(std::uint16_t h, std::int32_t o, std::uint8_t from) override {
      const platform::DosReply r = dos.SeekHandle(h, o, from);
      if (from == 2 && ++ends == 2 && append) append();  // the second: the write's own
      return r;
    }
    std::uint16_t CloseHandle(std::uint16_t h) override { return dos.CloseHandle(h); }
  };
  // Theirs runs past the last block that the place is looked for in.
  const std::string long_other = "Other|" + std::string(100, 'O') + ".EXE\r\n";
  dir.Write("LIST.DAT", long_other);
  AppendsOnceTheEndIsFound racing(dos);
  racing.append = lockless_append;
  share::SharedDriver driver3{racing, dos};
  driver3.AssignShared(f, "LIST.DAT");
  dos.Append(f);
  ASSERT_EQ(io.Take(), 0);
  dos.Write(f, "Dusk");
  dos.WriteLineEnd(f);
  dos.Close(f);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(racing.ends, 2);
  EXPECT_EQ(dir.Read("LIST.DAT"), long_other + theirs + "Dusk\r\n");
}

// No DOS position reaches the end of a file past 4 GiB: rather than write over its start,
// the append is refused.
TEST_F(SharedText, AppendPastWhereDosCanPositionIsRefused) {
  dir.Write("BIG.DAT", "HEAD");
  if (truncate((dir / "BIG.DAT").c_str(), (off_t{1} << 32) + 100) != 0) {
    GTEST_SKIP() << "no room for a sparse 4 GiB file";
  }
  EXPECT_EQ(AppendText("BIG.DAT", "NEW"), 5);
  char head[5] = {};
  const int fd = open((dir / "BIG.DAT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pread(fd, head, sizeof head, 0), 5);
  close(fd);
  EXPECT_EQ(std::string(head, 5), std::string("HEAD\0", 5));
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

// A long line goes out as the buffer fills; the rest and the line end at the close.
// A line longer than the buffer is not torn: nothing of it is in the file before the close,
// which writes it whole.
TEST_F(SharedText, ALongLineGoesOutWholeAtTheClose) {
  const std::string line(255, 'L');
  TextFileRecord f;
  driver.AssignShared(f, "LIST.DAT");
  dos.Rewrite(f);
  ASSERT_EQ(io.Take(), 0);
  dos.Write(f, line);
  EXPECT_EQ(dir.Read("LIST.DAT"), "");
  dos.WriteLineEnd(f);
  EXPECT_EQ(dir.Read("LIST.DAT"), "");  // a line end writes nothing out
  dos.Close(f);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("LIST.DAT"), line + "\r\n");
  EXPECT_EQ(f.mode, TextMode::kClosed);

  // Bound again while open: the text so far goes out and the handle is let go.
  dos.Append(f);
  dos.Write(f, "more");
  driver.AssignShared(f, "OTHER.DAT");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("LIST.DAT"), line + "\r\nmore");
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

TEST_F(SharedText, ReadingOpensDenyNoneAndRestoresTheMode) {
  dos.SetOpenMode(0x40);
  TextFileRecord f;
  driver.AssignShared(f, "MISSING.DAT");
  dos.Reset(f);
  EXPECT_EQ(io.Take(), 2);
  EXPECT_EQ(driver.SharedDosError(), 2);
  EXPECT_EQ(f.mode, TextMode::kClosed);
  EXPECT_EQ(f.handle, TextFileRecord::kNoHandle);
  EXPECT_EQ(dos.OpenMode(), 0x02);

  // Another program writes the file and lets others do anything: a reader gets in.
  dir.Write("LIST.DAT", "one\r\ntwo\r\n");
  platform::DosReply writer = dos.OpenHandle("LIST.DAT", 0x41);
  ASSERT_EQ(writer.error, 0);
  driver.AssignShared(f, "LIST.DAT");
  dos.Reset(f);
  ASSERT_EQ(io.Take(), 0);
  EXPECT_EQ(dos.OpenMode(), 0x02);
  platform::Str255 line;
  dos.ReadLine(f, line);
  EXPECT_EQ(line, "one");
  dos.ReadLine(f, line);
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(dos.Eof(f));
  dos.SetOpenMode(0x40);
  dos.Close(f);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dos.OpenMode(), 0x02);
  dos.CloseHandle(static_cast<std::uint16_t>(writer.value));
}

// A list held by another program is refused, and never created over in its place.
TEST_F(SharedText, RefusedAppendLeavesTheFileAlone) {
  dir.Write("LIST.DAT", "Other|OTHER.EXE\r\n");
  platform::DosReply holder = dos.OpenHandle("LIST.DAT", 0x12);
  ASSERT_EQ(holder.error, 0);
  EXPECT_EQ(AppendText("LIST.DAT", "Dusk"), 5);
  EXPECT_EQ(driver.SharedDosError(), 5);
  EXPECT_EQ(dos.OpenMode(), 0x02);
  dos.CloseHandle(static_cast<std::uint16_t>(holder.value));
  EXPECT_EQ(dir.Read("LIST.DAT"), "Other|OTHER.EXE\r\n");
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

// A disk that fills up part way through the line: the whole append is taken back and the
// failure is a disk write error, not a quiet success. Run in a child with a file-size limit.
TEST_F(SharedText, FullDiskTakesTheAppendBack) {
  const std::string old(900, 'o');
  dir.Write("LIST.DAT", old);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(200);
    TextFileRecord f;
    driver.AssignShared(f, "LIST.DAT");
    dos.Append(f);
    dos.Write(f, std::string(200, 'N'));  // the first 128 pass the limit
    dos.WriteLineEnd(f);
    dos.Close(f);
    _exit(io.Take());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(dir.Read("LIST.DAT"), old);
}

}  // namespace
