// The real binary with keys piped in: the scriptable way to run the installer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "harness/run_process.h"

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

// Told to end while it waits for a key, a scripted run still prints its final screen, and
// then dies of the signal it was sent.
TEST(ScriptedRun, TermAndHupLeaveTheFinalScreen) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::string bin = BuiltProgram("duskcfg");
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      signal(sig, SIG_DFL);
      execl(bin.c_str(), bin.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // Sent once the program waits for its first key (the menu drawn, the handlers in
    // place): it is then blocked in poll on stdin, which its syscall entry shows.
    auto waiting = [&] {
      std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
      long nr = -1;
      if (!(syscall >> nr)) return false;
#ifdef SYS_poll
      if (nr == SYS_poll) return true;
#endif
      return nr == SYS_ppoll;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!waiting() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, sig);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    close(out[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_NE(text.find("Yes master? [I] :"), std::string::npos) << text;
  }
}

}  // namespace
