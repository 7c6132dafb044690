/*
 * Starts a program on a new pseudo-terminal and lets a test type, resize, look at the screen and
 * wait for the end. No thread reads in the background: output moves only when Type, ReadUntil,
 * ReadFor or WaitExit reach ReadSome, which adds it to output and feeds the emulator. The screen
 * queries therefore show what has been read so far, not what the program has written.
 */
#include "harness/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "harness/run_process.h"

namespace testing_support {

PtyRun::PtyRun(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols,
               int rows, bool job_control)
    : vt(cols, rows), rows_(rows) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const std::string name = ptsname(master_);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  // Set before the fork, so the program finds the right size at its first query.
  ioctl(master_, TIOCSWINSZ, &ws);
  // Kept open by the test, so modes and queues can still be read after the program has closed its
  // own side.
  slave_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return;
  tcgetattr(slave_, &before_);

  std::vector<char*> args = ExecArgs(argv);
  int told[2] = {-1, -1};  // the stand-in shell tells the program's pid
  if (job_control && pipe(told) != 0) return;
  pid = fork();
  if (pid == 0) {
    // Only a session leader without a terminal can take one, so this comes before TIOCSCTTY.
    setsid();
    int tty = open(name.c_str(), O_RDWR);  // the session's controlling terminal from now on
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    if (job_control) {
      // The shell's part: the job in a group of its own, in the foreground; its end is ours.
      signal(SIGTTOU, SIG_IGN);
      // Parent and child both set the group and the foreground, because either may run first after
      // the fork. SIGTTOU is ignored since tcsetpgrp from a background group would otherwise stop
      // the caller.
      const pid_t job = fork();
      if (job != 0) {
        setpgid(job, job);
        tcsetpgrp(tty, job);
        [[maybe_unused]] ssize_t n = write(told[1], &job, sizeof job);
        int st = 0;
        // Without WUNTRACED this does not return when the job is merely stopped, so the shell
        // stays until the job ends.
        while (waitpid(job, &st, 0) != job) {
        }
        // The shell dies of the job's own signal, so the test's wait status reads as if the
        // program were its direct child.
        if (WIFSIGNALED(st)) {
          signal(WTERMSIG(st), SIG_DFL);
          kill(getpid(), WTERMSIG(st));
        }
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 127);
      }
      setpgid(0, 0);
      tcsetpgrp(tty, getpid());
    }
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2) close(tty);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The test process may have blocked or ignored what the program must see.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execv resets handled signals by itself, but ignored ones stay ignored in the new program.
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTOU, SIGPIPE}) signal(s, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  program = pid;
  if (job_control) {
    // With our write end still open, the read below would wait forever if the shell died before it
    // wrote the pid.
    close(told[1]);
    if (read(told[0], &program, sizeof program) != sizeof program) program = -1;
    close(told[0]);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyRun::~PtyRun() {
  // Killing the shell does not end the job in its separate group, so the job is killed by its own
  // pid.
  if (program > 0 && program != pid && !exited) kill(program, SIGKILL);
  if (pid > 0 && !exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyRun::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The terminal's input queue is full. Reading output here lets a program that is blocked on
      // writing get back to its input.
      ReadSome(5);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

void PtyRun::Resize(int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
  vt.Resize(cols, rows);
  rows_ = rows;
}

void PtyRun::ReadSome(int timeout_ms) {
  if (stalled) {
    // Sleeping for the timeout keeps the callers' loops from spinning while nothing is read.
    usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buf[8192];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) {
    output.append(buf, static_cast<std::size_t>(n));
    vt.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

// The condition is tested before each read and once more at the deadline, so with ms = 0 it is
// tested once and nothing is read.
bool PtyRun::ReadUntil(const std::function<bool()>& ok, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (ok()) return true;
    ReadSome(10);
  }
  return ok();
}

bool PtyRun::WaitExit(int ms) {
  if (pid <= 0) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!exited) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    // A program blocked on a full terminal could not end, so output is drained while waiting.
    ReadSome(10);
  }
  // What it wrote last.
  if (!stalled)
    for (int i = 0; i < 5; ++i) ReadSome(5);
  return true;
}

std::string PtyRun::ScreenText() const {
  std::string s;
  for (int row = 1; row <= rows_; ++row) s += vt.RowText(row) + "\n";
  return s;
}

bool PtyRun::Shows(std::string_view text) const {
  return TimesShown(text) > 0;
}

int PtyRun::TimesShown(std::string_view text) const {
  int n = 0;
  std::string screen = ScreenText();
  // Stepping by one counts overlapping matches: "aa" stands twice in "aaa".
  for (auto at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
  return n;
}

termios PtyRun::Modes() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

bool PtyRun::ModesAsBefore() const {
  termios t = Modes();
  return t.c_iflag == before_.c_iflag && t.c_oflag == before_.c_oflag &&
         t.c_cflag == before_.c_cflag && t.c_lflag == before_.c_lflag &&
         std::equal(std::begin(t.c_cc), std::end(t.c_cc), std::begin(before_.c_cc));
}

int PtyRun::PendingInput() const {
  int n = 0;
  ioctl(slave_, FIONREAD, &n);
  return n;
}

int PtyRun::UnreadOutput() const {
  int n = 0;
  ioctl(master_, FIONREAD, &n);
  return n;
}

}  // namespace testing_support
