/*
 * Runs a child with its standard streams on three pipes and gathers its output in memory. After
 * the fork one loop feeds stdin and reads both outputs without blocking until stdout ends; then
 * the rest of stderr is drained and the child is reaped. There is no time limit, so a child that
 * never ends holds the caller.
 */
#include "harness/run_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testing_support {

std::vector<char*> ExecArgs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // execv's array is of char* for C's sake; it writes nothing through it.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& workdir, const RunOptions& options) {
  ProcessResult r;
  int in[2], out[2], err[2];
  // A failure here returns the default result, whose exit code is -1 and signal 0.
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of in[1] above all: while it held a write end, its stdin would
    // never end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Done before execv, so a relative program path is looked up from workdir.
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
    for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
    constexpr uid_t kNobody = 65534;
    // Groups are dropped before the user id, which gives up the right to change them. Exit code
    // 125 marks a failure here.
    if (options.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(125);
    std::vector<char*> args = ExecArgs(argv);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent lets go of the child's ends, or its reads would never see the end of stdout and
  // stderr.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed stdin in the background of the read loop: a writer that blocks on a full pipe while
  // the child blocks on a full stdout would hang both.
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  bool in_open = true;
  if (input.empty()) {
    close(in[1]);
    in_open = false;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  bool err_open = true;
  for (;;) {
    bool progress = false;
    if (in_open) {
      ssize_t n = write(in[1], input.data() + sent, input.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        progress = true;
      } else if (n < 0 && errno != EAGAIN) {
        // On another error, such as EPIPE from a child that closed its stdin, the rest of the
        // input counts as sent and the pipe is closed below.
        sent = input.size();
      }
      if (sent == input.size()) {
        close(in[1]);
        in_open = false;
      }
    }
    char buf[4096];
    if (err_open) {
      // Read along with stdout, since a child blocked on a full stderr pipe would never finish its
      // stdout.
      const ssize_t e = read(err[0], buf, sizeof buf);
      if (e > 0) {
        r.err.append(buf, static_cast<std::size_t>(e));
        progress = true;
      } else if (e == 0) {
        err_open = false;
      }
    }
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      r.out.append(buf, static_cast<std::size_t>(n));
      progress = true;
    } else if (n == 0) {
      break;
    }
    // Sleeps only after a round in which no bytes moved, so large transfers are not slowed.
    if (!progress) usleep(1000);
  }
  if (in_open) close(in[1]);
  close(out[0]);
  // What it said last on stderr, once stdout has ended.
  while (err_open) {
    char buf[4096];
    const ssize_t e = read(err[0], buf, sizeof buf);
    if (e > 0)
      r.err.append(buf, static_cast<std::size_t>(e));
    else if (e == 0 || errno != EAGAIN)
      err_open = false;
    else
      usleep(1000);
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::string BuiltProgram(const std::string& name) {
  const char* dir = std::getenv("DUSK_BINARY_DIR");
#ifdef DUSK_BINARY_DIR
  // The environment variable wins over the compiled-in directory; with neither, the current
  // directory is used.
  if (!dir) dir = DUSK_BINARY_DIR;
#endif
  return std::string(dir ? dir : ".") + "/" + name;
}

}  // namespace testing_support
