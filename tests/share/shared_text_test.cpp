#include "share/shared_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "dos/text_file.h"
#include "dosbase/claim_hook.h"
#include "harness/dos_fixture.h"

namespace {

using platform::TextFileRecord;
using platform::TextMode;

// The handle calls of a Dos, with a look in at the seeks, the writes and the closes.
struct Watched final : platform::HandleCalls {
  platform::HandleCalls& dos;
  std::function<void(std::uint8_t from)> after_seek;
  std::function<void()> before_write;  // of bytes
  std::function<void()> before_close;
  int writes = 0;  // of bytes
  explicit Watched(platform::HandleCalls& d) : dos(d) {}
  std::uint8_t OpenMode() const override { return dos.OpenMode(); }
  void SetOpenMode(std::uint8_t mode) override { dos.SetOpenMode(mode); }
  platform::DosReply OpenHandle(std::string_view n, std::uint8_t m, platform::LinkRule l) override {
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
    Writing(c);
    return dos.WriteHandle(h, b, c);
  }
  platform::DosReply WriteAtEnd(std::uint16_t h, const char* b, std::uint16_t c) override {
    Writing(c);
    return dos.WriteAtEnd(h, b, c);
  }
  platform::DosReply SeekHandle(std::uint16_t h, std::int32_t o, std::uint8_t from) override {
    const platform::DosReply r = dos.SeekHandle(h, o, from);
    if (after_seek) after_seek(from);
    return r;
  }
  std::uint16_t CloseHandle(std::uint16_t h) override {
    if (before_close) before_close();
    return dos.CloseHandle(h);
  }
  std::uint16_t TestWriters(std::string_view n) override { return dos.TestWriters(n); }
  std::uint16_t HoldAsOnlyWriter(std::uint16_t h) override { return dos.HoldAsOnlyWriter(h); }
  void LetOthersOpen(std::uint16_t h) override { dos.LetOthersOpen(h); }

 private:
  void Writing(std::uint16_t count) {
    if (count == 0) return;
    ++writes;
    if (before_write) before_write();
  }
};

// Another process that opens `path` with `flags` and keeps it open until it is let go (or,
// with `mapped`, maps it shared and writable and closes the descriptor, keeping only the
// mapping).
class OtherProcess {
 public:
  OtherProcess(const std::string& path, int flags, bool mapped = false) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Not our own descriptors: a forked copy of the append's would be a writer too.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready[1]) close(fd);
      const int fd = open(path.c_str(), flags);
      if (mapped && fd >= 0) {
        if (mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) == MAP_FAILED) _exit(1);
        close(fd);
      }
      const char c = fd >= 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char c = 'n';
    if (pid_ > 0 && read(ready[0], &c, 1) == 1) holding_ = c == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  ~OtherProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// 0 where a write lease on `path` can be had here (given up at once), else why not.
int LeaseError(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
  close(fd);
  return err;
}

// Whether another process can open `path` at once, or would wait on a lease.
bool OthersGetIn(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : errno == EWOULDBLOCK ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SharedText : public testing_support::DosFixture {
 protected:
  // Appends `text` to `name` through the shared driver; the code the open gave, after which
  // the close's code must be 0 (or 103 when the open failed).
  std::uint16_t AppendText(const std::string& name, const std::string& text) {
    TextFileRecord f;
    driver.AssignShared(f, platform::Str255(name));
    dos.Texts().Append(f);
    const std::uint16_t opened = io.Take();
    dos.Texts().Write(f, text);
    dos.Texts().Close(f);
    EXPECT_EQ(io.Take(), opened == 0 ? 0 : 103) << name;
    return opened;
  }

  share::SharedDriver driver{dos, dos.Texts()};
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
    dos.Texts().Append(f);
    ASSERT_EQ(io.Take(), 0);
    dos.Texts().Write(f, "Dusk");
    dos.Texts().WriteLineEnd(f);
    EXPECT_FALSE(dir.Exists("NEW.DAT"));
    if (made_meanwhile) dir.Write("NEW.DAT", "Theirs\r\n");
    dos.Texts().Close(f);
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
  dos.Texts().Append(f);
  ASSERT_EQ(io.Take(), 0);
  dos.Texts().Write(f, "Dusk");
  dos.Texts().WriteLineEnd(f);
  lockless_append();
  dos.Texts().Close(f);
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
  dos2.Names().ChDir(dir.path());
  auto hook = std::make_unique<MakeItFirst>();
  hook->make = lockless_append;
  ASSERT_TRUE(dos2.SetClaimHook(std::move(hook)));
  std::filesystem::remove(dir / "LIST.DAT");
  share::SharedDriver driver2{dos2, dos2.Texts()};
  driver2.AssignShared(f, "LIST.DAT");
  dos2.Texts().Append(f);
  EXPECT_EQ(io2.Take(), 0);
  dos2.Texts().Write(f, "Dusk");
  dos2.Texts().WriteLineEnd(f);
  dos2.Texts().Close(f);
  EXPECT_EQ(io2.Take(), 0);
  EXPECT_EQ(dir.Read("LIST.DAT"), theirs + "Dusk\r\n");

  // Between finding the end just before the write and reading the last block there: what
  // came after that end is theirs, and ours goes after it, not over it.
  // Theirs runs past the last block that the place is looked for in. (A node reads the list
  // meanwhile: were it ours alone, the place would be found under a lease, which keeps every
  // new open waiting until the write is done.)
  const std::string long_other = "Other|" + std::string(100, 'O') + ".EXE\r\n";
  dir.Write("LIST.DAT", long_other);
  const int reader = open((dir / "LIST.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Watched racing(dos);
  int ends = 0;
  racing.after_seek = [&](std::uint8_t from) {
    if (from == 2 && ++ends == 2) lockless_append();  // the second: the write's own
  };
  share::SharedDriver driver3{racing, dos.Texts()};
  driver3.AssignShared(f, "LIST.DAT");
  dos.Texts().Append(f);
  ASSERT_EQ(io.Take(), 0);
  dos.Texts().Write(f, "Dusk");
  dos.Texts().WriteLineEnd(f);
  dos.Texts().Close(f);
  EXPECT_EQ(io.Take(), 0);
  close(reader);
  EXPECT_EQ(ends, 2);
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
  dos.Texts().Rewrite(f);
  ASSERT_EQ(io.Take(), 0);
  dos.Texts().Write(f, line);
  EXPECT_EQ(dir.Read("LIST.DAT"), "");
  dos.Texts().WriteLineEnd(f);
  EXPECT_EQ(dir.Read("LIST.DAT"), "");  // a line end writes nothing out
  dos.Texts().Close(f);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("LIST.DAT"), line + "\r\n");
  EXPECT_EQ(f.mode, TextMode::kClosed);

  // Bound again while open: the text so far goes out and the handle is let go.
  dos.Texts().Append(f);
  dos.Texts().Write(f, "more");
  driver.AssignShared(f, "OTHER.DAT");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(dir.Read("LIST.DAT"), line + "\r\nmore");
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
}

TEST_F(SharedText, ReadingOpensDenyNoneAndRestoresTheMode) {
  dos.SetOpenMode(0x40);
  TextFileRecord f;
  driver.AssignShared(f, "MISSING.DAT");
  dos.Texts().Reset(f);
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
  dos.Texts().Reset(f);
  ASSERT_EQ(io.Take(), 0);
  EXPECT_EQ(dos.OpenMode(), 0x02);
  platform::Str255 line;
  dos.Texts().ReadLine(f, line);
  EXPECT_EQ(line, "one");
  dos.Texts().ReadLine(f, line);
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(dos.Texts().Eof(f));
  dos.SetOpenMode(0x40);
  dos.Texts().Close(f);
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
    dos.Texts().Append(f);
    dos.Texts().Write(f, std::string(200, 'N'));  // the first 128 pass the limit
    dos.Texts().WriteLineEnd(f);
    dos.Texts().Close(f);
    _exit(io.Take());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(dir.Read("LIST.DAT"), old);
}

// A program that has the list open for writing writes at the end it noted, over whatever is
// appended meanwhile: the append is refused (nothing written) while one has it open, before
// our open or by the time of our write. Readers do not count.
TEST_F(SharedText, AnotherProgramWritingTheFileHoldsTheAppend) {
  const std::string other = "Other|OTHER.EXE\r\n";
  const std::string list = dir / "LIST.DAT";
  const struct {
    const char* what;
    int flags;
    bool mapped;
    bool appended;
  } cases[] = {
      {"a reader", O_RDONLY, false, true},
      {"a writer", O_WRONLY, false, false},
      {"a reader and writer", O_RDWR, false, false},
      // No descriptor is left to see; only the kernel's count of writers knows it.
      {"a writable mapping alone", O_RDWR, true, false},
  };
  dir.Write("LIST.DAT", other);
  const bool leases = LeaseError(list) == 0;
  for (const auto& c : cases) {
    // Without leases (a network file system) nothing can see the mapping.
    if (c.mapped && !leases) continue;
    for (const bool before_our_open : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (before_our_open ? ", before our open" : ", after it"));
      dir.Write("LIST.DAT", other);
      std::unique_ptr<OtherProcess> node;
      if (before_our_open) node = std::make_unique<OtherProcess>(list, c.flags, c.mapped);
      TextFileRecord f;
      driver.AssignShared(f, "LIST.DAT");
      dos.Texts().Append(f);
      const std::uint16_t opened = io.Take();
      if (!before_our_open) node = std::make_unique<OtherProcess>(list, c.flags, c.mapped);
      ASSERT_TRUE(node->Holding());
      dos.Texts().Write(f, "Dusk");
      dos.Texts().WriteLineEnd(f);
      dos.Texts().Close(f);
      const std::uint16_t closed = io.Take();
      // The mapping is made after our open: only the question before the open sees it.
      const bool refused = !c.appended && (before_our_open || !c.mapped);
      EXPECT_EQ(opened, refused && before_our_open ? 5 : 0);
      EXPECT_EQ(closed, !refused ? 0 : before_our_open ? 103 : 5);
      EXPECT_EQ(driver.SharedDosError(), refused ? 5 : 0);
      EXPECT_EQ(dir.Read("LIST.DAT"), refused ? other : other + "Dusk\r\n");
      EXPECT_EQ(dos.OpenHandleCount(), 0u);
      EXPECT_EQ(dos.OpenMode(), 0x02);
    }
  }
}

// Where nobody else has the list open, the place is found and the text written under a
// lease: another program's open waits until the text is in (and no longer than that), so
// none can note an end before it.
TEST_F(SharedText, NewOpensWaitWhileTheLineGoesIn) {
  const std::string list = dir / "LIST.DAT";
  dir.Write("LIST.DAT", "Other|OTHER.EXE\r\n");
  if (const int err = LeaseError(list); err != 0)
    GTEST_SKIP() << "no leases on this file system: " << std::strerror(err);
  Watched watched(dos);
  int kept_out = 0, let_in = 0;
  watched.after_seek = [&](std::uint8_t) { kept_out += OthersGetIn(list) ? 0 : 1; };
  watched.before_write = [&] { kept_out += OthersGetIn(list) ? 0 : 1; };
  watched.before_close = [&] { let_in += OthersGetIn(list) ? 1 : 0; };
  share::SharedDriver leased{watched, dos.Texts()};
  TextFileRecord f;
  leased.AssignShared(f, "LIST.DAT");
  dos.Texts().Append(f);
  ASSERT_EQ(io.Take(), 0);
  ASSERT_EQ(kept_out, 0) << "the open itself keeps no one out";
  dos.Texts().Write(f, "Dusk");
  dos.Texts().WriteLineEnd(f);
  dos.Texts().Close(f);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_GE(kept_out, 2) << "the place search and the write";
  EXPECT_EQ(let_in, 1) << "let in before the close (and its sync)";
  EXPECT_EQ(dir.Read("LIST.DAT"), "Other|OTHER.EXE\r\nDusk\r\n");
}

// A line of its own: where the text before the place has no line end, CR LF goes first, in
// the same write as the line.
TEST_F(SharedText, ALineOfItsOwnInOneWrite) {
  const std::string z = "\x1A";
  const std::string b128(128, 'b');
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"A", "A\r\nNEW\r\n"},
      {"A\r\n", "A\r\nNEW\r\n"},
      {"A\n", "A\nNEW\r\n"},
      {"A\r", "A\rNEW\r\n"},
      {"", "NEW\r\n"},
      {"A" + z + "junk", "A\r\nNEW\r\n"},
      {z, "NEW\r\n"},
      // The Ctrl-Z begins the last block: the byte before it ends the block before.
      {b128 + z, b128 + "\r\nNEW\r\n"},
      {"A\r\n" + std::string(125, 'c') + z, "A\r\n" + std::string(125, 'c') + "\r\nNEW\r\n"},
  };
  for (const auto& c : cases) {
    dir.Write("LIST.DAT", c.before);
    Watched watched(dos);
    share::SharedDriver counted{watched, dos.Texts()};
    TextFileRecord f;
    counted.AssignShared(f, "LIST.DAT", true);
    dos.Texts().Append(f);
    dos.Texts().Write(f, "NEW");
    dos.Texts().WriteLineEnd(f);
    dos.Texts().Close(f);
    EXPECT_EQ(io.Take(), 0);
    EXPECT_EQ(dir.Read("LIST.DAT"), c.after) << testing::PrintToString(c.before);
    EXPECT_EQ(watched.writes, 1) << testing::PrintToString(c.before);
  }
}

}  // namespace
