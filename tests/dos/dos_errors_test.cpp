#include "dos/dos_errors.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/process_start.h"
#include "harness/dos_fixture.h"

namespace {

using platform::dos::DosCode;
using platform::dos::ErrnoUse;
using testing_support::DosFixture;

TEST(DosErrors, TableGivesTheDosCode) {
  const struct {
    int err;
    ErrnoUse use;
    std::uint16_t code;
  } cases[] = {
      {ENOENT, ErrnoUse::kName, 2},  {ENOENT, ErrnoUse::kPathPart, 3},
      {EMFILE, ErrnoUse::kName, 4},  {ENFILE, ErrnoUse::kName, 4},
      {EACCES, ErrnoUse::kName, 5},  {EPERM, ErrnoUse::kName, 5},
      {EROFS, ErrnoUse::kName, 5},   {EISDIR, ErrnoUse::kName, 5},
      {ENOTDIR, ErrnoUse::kName, 5}, {EEXIST, ErrnoUse::kName, 5},
      {EBUSY, ErrnoUse::kName, 5},   {EBADF, ErrnoUse::kRead, 6},
      {EBADF, ErrnoUse::kWrite, 6},  {ENOSPC, ErrnoUse::kWrite, 101},
      {EIO, ErrnoUse::kWrite, 101},  {EFBIG, ErrnoUse::kWrite, 101},
      {EIO, ErrnoUse::kRead, 100},   {EACCES, ErrnoUse::kWrite, 5},
      {EPROTO, ErrnoUse::kName, 5},  {EPROTO, ErrnoUse::kWrite, 101},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosCode(c.err, c.use), c.code) << "errno " << c.err;
  }
}

// Runs `body` in a child process (for limits that must not touch the test program) and
// gives its exit code.
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DosErrorCodes : public DosFixture {};

TEST_F(DosErrorCodes, RealFailuresGiveTheirCodes) {
  dir.Write("file.txt", "x");
  dir.MakeDir("sub");
  EXPECT_EQ(dos.OpenHandle("missing.txt", 0x00).error, 2);
  EXPECT_EQ(dos.OpenHandle("nodir\\file.txt", 0x00).error, 3);
  EXPECT_EQ(dos.CreateHandle("nodir\\file.txt", 0).error, 3);
  EXPECT_EQ(dos.OpenHandle("sub", 0x00).error, 5);  // a directory
  EXPECT_EQ(dos.CreateHandle("sub", 0).error, 5);
  EXPECT_EQ(dos.OpenHandle("file.txt\\x", 0x00).error, 3);  // a file as a directory
  EXPECT_EQ(dos.OpenHandle("file.txt", 0x03).error, 12);    // no such access
  EXPECT_EQ(dos.OpenHandle("file.txt", 0x50).error, 12);    // no such sharing
  EXPECT_EQ(dos.CloseHandle(77), 6);
  char byte;
  EXPECT_EQ(dos.ReadHandle(77, &byte, 1).error, 6);
  EXPECT_EQ(dos.WriteHandle(77, &byte, 1).error, 6);
  EXPECT_EQ(dos.SeekHandle(77, 0, 0).error, 6);
  // A handle without write access refuses even a write of nothing, which would cut the file.
  platform::DosReply ro = dos.OpenHandle("file.txt", 0x40);
  ASSERT_EQ(ro.error, 0);
  EXPECT_EQ(dos.WriteHandle(static_cast<std::uint16_t>(ro.value), nullptr, 0).error, 5);
  EXPECT_EQ(dos.WriteHandle(static_cast<std::uint16_t>(ro.value), "y", 1).error, 5);
  dos.CloseHandle(static_cast<std::uint16_t>(ro.value));
  EXPECT_EQ(dir.Read("file.txt"), "x");
  dos.Names().MkDir("SUB");
  EXPECT_EQ(io.Take(), 5);  // exists, in another case
  dos.Names().Erase("sub");
  EXPECT_EQ(io.Take(), 5);
}

// Runs `body` in a child process that permissions bind: root gives up its rights for those
// of nobody first. The codes come back through a pipe (cut short if the child failed);
// nothing at all when the child could not give up root's rights.
std::optional<std::vector<std::uint16_t>> AsUnprivileged(
    const std::function<std::vector<std::uint16_t>()>& body) {
  constexpr int kCannotDrop = 77;
  int p[2];
  if (pipe(p) != 0) return std::vector<std::uint16_t>{};
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannotDrop);
    }
    const std::vector<std::uint16_t> codes = body();
    const auto bytes = static_cast<ssize_t>(codes.size() * sizeof(std::uint16_t));
    _exit(write(p[1], codes.data(), static_cast<std::size_t>(bytes)) == bytes ? 0 : 1);
  }
  close(p[1]);
  std::vector<std::uint16_t> codes;
  std::uint16_t code = 0;
  while (read(p[0], &code, sizeof code) == static_cast<ssize_t>(sizeof code)) {
    codes.push_back(code);
  }
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop) return std::nullopt;
  return codes;
}

TEST_F(DosErrorCodes, PermissionRefusalIsAccessDenied) {
  dir.Write("ro/old.txt", "keep");
  dir.Write("ro/locked.txt", "keep");
  dir.Write("unread.txt", "keep");
  // The child must reach the scratch directory and may change it; "ro" it may only read.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod((dir / "ro/old.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "ro/locked.txt").c_str(), 0000), 0);
  // Writable but not readable: whether some program holds it open cannot be told.
  ASSERT_EQ(chmod((dir / "unread.txt").c_str(), 0222), 0);
  const struct {
    const char* what;
    std::function<std::uint16_t()> op;
  } cases[] = {
      {"create in a read-only directory", [&] { return dos.CreateHandle("ro\\new.txt", 0).error; }},
      {"erase in a read-only directory",
       [&] {
         dos.Names().Erase("ro\\old.txt");
         return io.Take();
       }},
      {"open a read-only file for writing",
       [&] { return dos.OpenHandle("ro\\old.txt", 0x02).error; }},
      {"open an unreadable file", [&] { return dos.OpenHandle("ro\\locked.txt", 0x00).error; }},
      {"erase a file whose sharing cannot be read",
       [&] {
         dos.Names().Erase("unread.txt");
         return io.Take();
       }},
      {"rename a file whose sharing cannot be read",
       [&] {
         dos.Names().Rename("unread.txt", "moved.txt");
         return io.Take();
       }},
  };
  auto codes = AsUnprivileged([&] {
    std::vector<std::uint16_t> out;
    for (const auto& c : cases) out.push_back(c.op());
    return out;
  });
  if (!codes) GTEST_SKIP() << "cannot run without the rights of root";
  ASSERT_EQ(codes->size(), std::size(cases));
  for (std::size_t i = 0; i < codes->size(); ++i) {
    EXPECT_EQ((*codes)[i], 5) << cases[i].what;
  }
  EXPECT_EQ(dir.Read("ro/old.txt"), "keep");
  EXPECT_FALSE(dir.Exists("ro/new.txt"));
  EXPECT_TRUE(dir.Exists("unread.txt"));
  EXPECT_FALSE(dir.Exists("moved.txt"));
}

// The DOS read-only attribute is a file without write permission bits. DOS refuses to
// write, empty, erase, rename or replace it for everyone; so do we, for root too.
TEST_F(DosErrorCodes, AReadOnlyFileIsNeverEmptiedErasedOrReplaced) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const struct {
    const char* what;
    std::function<std::uint16_t()> op;
  } cases[] = {
      {"open for writing", [&] { return dos.OpenHandle("RO.DAT", 0x01).error; }},
      {"open for reading and writing", [&] { return dos.OpenHandle("RO.DAT", 0x42).error; }},
      {"create over it", [&] { return dos.CreateHandle("ro.dat", 0).error; }},
      {"rewrite it",
       [&] {
         platform::TextFileRecord f;
         dos.Texts().Assign(f, "RO.DAT");
         dos.Texts().Rewrite(f);
         return io.Take();
       }},
      {"append to it",
       [&] {
         platform::TextFileRecord f;
         dos.Texts().Assign(f, "RO.DAT");
         dos.Texts().Append(f);
         return io.Take();
       }},
      {"erase it",
       [&] {
         dos.Names().Erase("RO.DAT");
         return io.Take();
       }},
      {"rename it",
       [&] {
         dos.Names().Rename("RO.DAT", "MOVED.DAT");
         return io.Take();
       }},
      {"replace it",
       [&] {
         dir.Write("NEW.DAT", "new");
         chmod((dir / "NEW.DAT").c_str(), 0666);
         dos.Names().Replace("NEW.DAT", "RO.DAT");
         return io.Take();
       }},
  };
  auto run = [&] {
    std::vector<std::uint16_t> out;
    for (const auto& c : cases) out.push_back(c.op());
    // Reading it is allowed.
    platform::DosReply r = dos.OpenHandle("RO.DAT", 0x40);
    out.push_back(r.error);
    if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
    return out;
  };
  auto check = [&](const std::vector<std::uint16_t>& codes, const char* who) {
    ASSERT_EQ(codes.size(), std::size(cases) + 1) << who;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(codes[i], 5) << who << ": " << cases[i].what;
    }
    EXPECT_EQ(codes.back(), 0) << who << ": reading";
    EXPECT_EQ(dir.Read("RO.DAT"), "keep") << who;
    EXPECT_FALSE(dir.Exists("MOVED.DAT")) << who;
  };
  dir.Write("RO.DAT", "keep");
  ASSERT_EQ(chmod((dir / "RO.DAT").c_str(), 0444), 0);
  check(run(), geteuid() == 0 ? "root" : "this user");
  EXPECT_EQ(dos.OpenHandleCount(), 0u);
  if (geteuid() == 0) {
    auto codes = AsUnprivileged(run);
    if (!codes) GTEST_SKIP() << "cannot give up root's rights";
    check(*codes, "nobody");
  }
}

// A file rewritten through a copy and put in place by Replace stays the file its owner
// had: a sysop running as root must not hand the game's list to root, nor make a private
// list readable by all.
TEST_F(DosErrorCodes, AReplacedFileKeepsItsModeOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string list = dir / "IGM3.DAT", copy = dir / "IGM3.$$$";
  const struct {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {
      {kNobody, 0, 0600}, {0, kNobody, 0640}, {kNobody, kNobody, 0604}, {kNobody, kNobody, 0660}};
  for (const auto& c : cases) {
    dir.Write("IGM3.DAT", "OTHER\r\nDUSK\r\n");
    ASSERT_EQ(chown(list.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(list.c_str(), c.mode), 0);
    dir.Write("IGM3.$$$", "OTHER\r\n");
    ASSERT_EQ(chmod(copy.c_str(), 0644), 0);  // as root's umask makes it
    dos.Names().Replace("IGM3.$$$", "IGM3.DAT");
    EXPECT_EQ(io.Take(), 0);
    struct stat st {};
    ASSERT_EQ(stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid) << std::oct << c.mode;
    EXPECT_EQ(st.st_gid, c.gid) << std::oct << c.mode;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
    EXPECT_EQ(dir.Read("IGM3.DAT"), "OTHER\r\n");
    EXPECT_FALSE(dir.Exists("IGM3.$$$"));
  }
  // The game's programs, running as the list's user, can still write it.
  auto codes = AsUnprivileged([&] {
    platform::DosReply w = dos.OpenHandle("IGM3.DAT", 0x02);
    if (w.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(w.value));
    return std::vector<std::uint16_t>{w.error};
  });
  if (!codes) GTEST_SKIP() << "cannot give up root's rights";
  EXPECT_EQ(*codes, std::vector<std::uint16_t>{0});
}

// Without root's rights the mode is still kept; the owner becomes whoever replaced the file,
// as with any program that writes a file anew.
TEST_F(DosErrorCodes, AReplacedFileKeepsItsModeForAnyUser) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.Write("SHARED.DAT", "old");  // the test's user owns it, not the child (when root)
  ASSERT_EQ(chmod((dir / "SHARED.DAT").c_str(), 0666), 0);
  auto codes = AsUnprivileged([&] {
    auto make = [&](const char* name, mode_t mode) {
      dir.Write(name, std::string("new ") + name);
      chmod((dir / name).c_str(), mode);
    };
    std::vector<std::uint16_t> out;
    make("PRIVATE.DAT", 0600);
    make("NEW1.DAT", 0644);
    dos.Names().Replace("NEW1.DAT", "PRIVATE.DAT");
    out.push_back(io.Take());
    make("NEW2.DAT", 0600);
    dos.Names().Replace("NEW2.DAT", "SHARED.DAT");
    out.push_back(io.Take());
    return out;
  });
  if (!codes) GTEST_SKIP() << "cannot give up root's rights";
  EXPECT_EQ(*codes, (std::vector<std::uint16_t>{0, 0}));
  const uid_t child = geteuid() == 0 ? 65534 : geteuid();
  struct stat st {};
  ASSERT_EQ(stat((dir / "PRIVATE.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(dir.Read("PRIVATE.DAT"), "new NEW1.DAT");
  ASSERT_EQ(stat((dir / "SHARED.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(st.st_uid, child);
  EXPECT_EQ(dir.Read("SHARED.DAT"), "new NEW2.DAT");
}

TEST_F(DosErrorCodes, TooManyOpenFilesIsFour) {
  dir.Write("f.txt", "x");
  int code = InChild([&] {
    // The undefined-behaviour sanitizer looks at a virtual call's object through a pipe the
    // first time it meets its type, which a process out of descriptors cannot make: one
    // erase (of nothing) before the limit lets it see the erase's path early.
    dos.Names().Erase("absent.txt");
    io.Take();
    rlimit lim{16, 16};
    setrlimit(RLIMIT_NOFILE, &lim);
    for (int i = 0; i < 64; ++i) {
      platform::DosReply r = dos.OpenHandle("f.txt", 0x40);
      if (r.error == 0) continue;
      if (r.error != 4) return static_cast<int>(r.error);
      // Erasing needs a descriptor for its check too, and says why it has none.
      dos.Names().Erase("f.txt");
      return 100 + static_cast<int>(io.Take());
    }
    return 0;
  });
  EXPECT_EQ(code, 104);
}

TEST_F(DosErrorCodes, AFullDiskIsAWriteError) {
  // /dev/full answers every write with ENOSPC.
  platform::DosReply full = dos.OpenHandle("/dev/full", 0x01);
  ASSERT_EQ(full.error, 0);
  platform::DosReply w = dos.WriteHandle(static_cast<std::uint16_t>(full.value), "abc", 3);
  EXPECT_EQ(w.error, 101);
  EXPECT_EQ(w.value, 0u);

  // A file-size limit cuts the write short, then refuses: the part that went out is counted.
  int code = InChild([&] {
    platform::PrepareProcess();  // as both programs start: the limit is an error, not a kill
    rlimit lim{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    platform::DosReply f = dos.CreateHandle("big.dat", 0);
    if (f.error != 0) return 200;
    std::string data(3000, 'x');
    auto h = static_cast<std::uint16_t>(f.value);
    platform::DosReply first = dos.WriteHandle(h, data.data(), 1500);
    if (first.error != 101 || first.value != 1000) return 201;
    // The text machinery reports the same at its close.
    platform::TextFileRecord t;
    dos.Texts().Assign(t, "big.txt");
    dos.Texts().Rewrite(t);
    dos.Texts().Write(t, data);
    dos.Texts().Close(t);
    return static_cast<int>(io.Take());
  });
  EXPECT_EQ(code, 101);
}

}  // namespace
