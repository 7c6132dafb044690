/*
 * Checks what PrepareProcess does to process-wide state: closed standard descriptors are filled
 * with /dev/null, and SIGXFSZ is ignored. Each check runs in a forked child, so the test program
 * keeps its own descriptors and signals, and the parent judges by the exit status.
 */
#include "base/process_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/io_status.h"
#include "dos/dos.h"
#include "emulators/emulator_hook.h"
#include "harness/scratch_dir.h"

namespace {

using testing_support::ScratchDir;

// Tells what a descriptor refers to through its /proc link. readlink adds no terminating zero, so
// the string is built from the returned length.
std::string Target(int fd) {
  char buf[256];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n < 0 ? "<closed>" : std::string(buf, static_cast<std::size_t>(n));
}

// Started with some of the standard descriptors closed, the program opens a data file and
// writes to its screen: the text must not land in the file.
TEST(ProcessStart, ClosedStandardHandlesNeverBecomeDataFiles) {
  ScratchDir dir;
  const std::vector<std::vector<int>> closed = {{0}, {1}, {2}, {0, 1, 2}, {1, 2}};
  for (const auto& fds : closed) {
    SCOPED_TRACE(testing::PrintToString(fds));
    dir.Write("IGM1.DAT", "list\r\n");
    const pid_t pid = fork();
    if (pid == 0) {
      for (int fd : fds) close(fd);
      platform::PrepareProcess();
      for (int fd = 0; fd <= 2; ++fd) {
        // Only the descriptors closed above must be /dev/null; the others keep what they had. Exit
        // codes 10 to 12 name the failing one.
        if (Target(fd) != "/dev/null" && std::find(fds.begin(), fds.end(), fd) != fds.end()) {
          _exit(10 + fd);
        }
      }
      platform::IoStatus io;
      platform::Dos dos(io, platform::dos::MakeEmulatorHook({}));
      platform::DosReply r = dos.OpenHandle(dir / "IGM1.DAT", 0x02);
      if (r.error != 0) _exit(20);
      for (int fd = 0; fd <= 2; ++fd) {
        if (write(fd, "screen", 6) < 0) {
        }
      }
      dos.CloseHandle(static_cast<std::uint16_t>(r.value));
      // _exit skips the exit handlers and stdio buffers inherited from the parent.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.Read("IGM1.DAT"), "list\r\n");
  }
}

TEST(ProcessStart, AFileSizeLimitIsNoSignalDeath) {
  const pid_t pid = fork();
  if (pid == 0) {
    platform::PrepareProcess();
    struct sigaction now {};
    // With a null new action, sigaction only reads the current one.
    sigaction(SIGXFSZ, nullptr, &now);
    _exit(now.sa_handler == SIG_IGN ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
