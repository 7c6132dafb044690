/*
 * Runs a program under a helper process and moves its input and output in one poll loop, until the
 * helper's report has ended and the output is finished. The program's streams are two pipes or a
 * pseudo-terminal, and a further pipe carries the report: a first line with the program's process
 * id, then a line of figures that becomes the Cost. The descriptors are opened close-on-exec, so
 * the helper gets only the copies made for it, and the end of a stream can be noticed.
 */
#include "harness/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

struct Fds {
  int child_in = -1, child_out = -1;  // the program's ends
  int feed = -1, drain = -1;          // ours
};

Fds PipeFds() {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  return {in[0], out[1], in[1], out[0]};
}

// A terminal carries both directions, so child_in equals child_out and feed equals drain. RunChild
// compares them before closing, so that neither is closed twice.
Fds TerminalFds() {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("pty slave");
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ioctl(slave, TIOCSWINSZ, &ws);
  return {slave, slave, master, master};
}

// A write may take only part of the text, so it goes on from where the last one stopped. It needs
// a blocking descriptor: on a non-blocking one a full pipe would count as failure.
bool WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string Built(const std::string& name) {
  return std::string(DUSK_BINARY_DIR) + "/" + name;
}

ChildOutcome RunChild(const ChildRun& run) {
  Fds fds = run.terminal ? TerminalFds() : PipeFds();
  if (!run.terminal && !run.input.empty()) {
    // The pipe holds it all (64 KiB), so this never waits for the program.
    if (run.input.size() > 65536 || !WriteAll(fds.feed, run.input))
      throw std::runtime_error("input larger than a pipe");
  }
  // With no steps to come, closing our end lets the program meet end of input right after the
  // bytes already in the pipe. A terminal stays open, as its feed is also the drain.
  if (!run.terminal && run.steps.empty()) {
    close(fds.feed);
    fds.feed = -1;
  }
  int stats[2];
  if (pipe2(stats, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  std::vector<std::string> args{BENCH_SPAWN};
  if (run.terminal) args.emplace_back("--session");
  args.emplace_back("--");
  args.insert(args.end(), run.argv.begin(), run.argv.end());
  // These point into the strings of args, which must not change from here until execv.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t helper = fork();
  if (helper < 0) throw std::runtime_error("fork");
  if (helper == 0) {
    // The copies made by dup2 lose the close-on-exec flag, so 0 to 3 survive execv while the
    // originals close. Descriptor 3 is where the helper reports.
    dup2(fds.child_in, 0);
    dup2(fds.child_out, 1);
    dup2(fds.child_out, 2);
    dup2(stats[1], 3);
    if (!run.workdir.empty() && chdir(run.workdir.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : run.env) setenv(k.c_str(), v.c_str(), 1);
    // Set after run.env, so it wins over a TERM given there.
    if (run.terminal) setenv("TERM", "xterm-256color", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // As long as we held this write end, reading the report would never give end of file and
  // helper_done would stay false.
  close(stats[1]);
  close(fds.child_in);
  if (fds.child_out != fds.child_in) close(fds.child_out);
  // A blocking write of a long step could wait for a program that is itself waiting for us to
  // drain its output.
  if (fds.feed >= 0) SetNonBlocking(fds.feed);
  SetNonBlocking(fds.drain);

  ChildOutcome result;
  std::string report;
  pid_t target = -1;
  std::size_t step = 0, step_done = 0;
  auto step_due =
      Clock::now() + std::chrono::milliseconds(run.steps.empty() ? 0 : run.steps[0].after_ms);
  auto give_up = Clock::now() + std::chrono::seconds(run.timeout_s);
  bool helper_done = false, out_open = true;
  char buf[65536];

  while (!helper_done || out_open) {
    auto now = Clock::now();
    if (!result.cost.timed_out && now >= give_up) {
      result.cost.timed_out = true;
      // The signal goes to the program and not to the helper, whose closing line is still needed
      // below.
      if (target > 0) kill(target, SIGKILL);
    }
    bool feeding = fds.feed >= 0 && step < run.steps.size() && now >= step_due;
    int timeout = 100;
    // Sleep until the next step is due. The cast drops the fraction, so 2.6 ms left would become 2
    // and wake too early; the added one makes it 3.
    if (fds.feed >= 0 && step < run.steps.size() && !feeding)
      timeout = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(step_due - now).count()) +
                1;
    if (helper_done) timeout = 0;  // only what is left in the output

    // poll skips negative descriptors, so a closed feed can keep its place here.
    pollfd p[3] = {{stats[0], static_cast<short>(helper_done ? 0 : POLLIN), 0},
                   {fds.drain, static_cast<short>(out_open ? POLLIN : 0), 0},
                   {fds.feed, static_cast<short>(feeding ? POLLOUT : 0), 0}};
    int r = poll(p, 3, timeout);
    if (r < 0 && errno != EINTR) break;

    if (p[0].revents) {
      ssize_t n = read(stats[0], buf, sizeof buf);
      if (n > 0) {
        report.append(buf, static_cast<std::size_t>(n));
        // The process id starts after four characters. Waiting for the newline keeps a
        // half-arrived number from being taken for it.
        if (target < 0 && report.find('\n') != std::string::npos)
          target = static_cast<pid_t>(std::atoi(report.c_str() + 4));
      } else {
        helper_done = true;
      }
    }
    if (p[1].revents) {
      ssize_t n = read(fds.drain, buf, sizeof buf);
      if (n > 0) {
        result.out_bytes += static_cast<std::size_t>(n);
        if (run.keep_output) result.out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        out_open = false;  // end of the pipe, or EIO once the terminal's last user has gone
      }
    } else if (helper_done && r == 0) {
      out_open = false;
    }
    if (p[2].revents & POLLOUT) {
      const std::string& s = run.steps[step].bytes;
      // What does not fit now is sent in a later round from step_done on. The next step's delay
      // starts only when this one is fully written.
      ssize_t n = write(fds.feed, s.data() + step_done, s.size() - step_done);
      if (n > 0) step_done += static_cast<std::size_t>(n);
      // Arrives as an error only because Main ignores SIGPIPE. The program no longer reads, so the
      // remaining steps are dropped.
      if (n < 0 && errno == EPIPE) step = run.steps.size();
      if (step < run.steps.size() && step_done == s.size()) {
        ++step;
        step_done = 0;
        if (step < run.steps.size())
          step_due = Clock::now() + std::chrono::milliseconds(run.steps[step].after_ms);
      }
      if (step == run.steps.size() && !run.terminal) {
        close(fds.feed);
        fds.feed = -1;
      }
    } else if (p[2].revents & (POLLERR | POLLHUP)) {
      step = run.steps.size();
    }
  }
  while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (fds.feed >= 0 && fds.feed != fds.drain) close(fds.feed);
  close(fds.drain);
  close(stats[0]);

  std::size_t nl = report.find('\n');
  long long wall = 0, user = 0, sys = 0;
  long rss = 0;
  // The second line holds status, wall time in nanoseconds, user and system time in microseconds,
  // and peak memory in KiB. A wall of 1500000000 becomes 1.5 s, and 20480 KiB become 20 MiB.
  if (nl == std::string::npos || std::sscanf(report.c_str() + nl + 1, "%d %lld %lld %lld %ld",
                                             &result.cost.status, &wall, &user, &sys, &rss) != 5)
    throw std::runtime_error("bench-spawn said nothing");
  result.cost.wall_s = static_cast<double>(wall) / 1e9;
  result.cost.cpu_s = static_cast<double>(user + sys) / 1e6;
  result.cost.max_rss_mib = static_cast<double>(rss) / 1024.0;
  return result;
}

}  // namespace bench
