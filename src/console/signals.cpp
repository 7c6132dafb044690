#include "console/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "console/write_all.h"

namespace platform {

namespace {

enum class Act { Break, End, Crash, Stop, Resize, Resume };

struct Rule {
  int sig;
  Act act;
  bool in_script;
};

const Rule kRules[] = {
    {SIGINT, Act::Break, true},    {SIGTERM, Act::End, true},    {SIGHUP, Act::End, true},
    {SIGQUIT, Act::End, false},    {SIGUSR1, Act::End, false},   {SIGUSR2, Act::End, false},
    {SIGALRM, Act::End, false},    {SIGVTALRM, Act::End, false}, {SIGPROF, Act::End, false},
    {SIGXCPU, Act::End, false},    {SIGPWR, Act::End, false},    {SIGIO, Act::End, false},
#ifdef SIGSTKFLT
    {SIGSTKFLT, Act::End, false},
#endif
    {SIGSEGV, Act::Crash, false},  {SIGBUS, Act::Crash, false},  {SIGFPE, Act::Crash, false},
    {SIGILL, Act::Crash, false},   {SIGABRT, Act::Crash, false}, {SIGTRAP, Act::Crash, false},
    {SIGSYS, Act::Crash, false},   {SIGTSTP, Act::Stop, false},  {SIGWINCH, Act::Resize, false},
    {SIGCONT, Act::Resume, false},
};

constexpr int kMaxSignal = 65;
constexpr std::size_t kLeaveMax = 512;
// The crash path waits this long at most for a terminal that has stopped reading.
constexpr int kCrashWriteMs = 300;

// What the handlers see. Plain data only: they may touch nothing else.
struct HandlerState {
  volatile std::sig_atomic_t interrupted = 0;
  volatile std::sig_atomic_t end_signal = 0;
  volatile std::sig_atomic_t end_count = 0;
  std::sig_atomic_t end_mark = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t resumed = 0;
  volatile std::sig_atomic_t stop = 0;
  volatile std::sig_atomic_t wake_fd = -1;
  volatile std::sig_atomic_t armed = 0;
  // The signal whose handler is being put in place, and whether it came meanwhile: until
  // sigaction returns, whether the caller had it ignored is not known, so it is decided then.
  volatile std::sig_atomic_t taking = 0;
  volatile std::sig_atomic_t came_while_taking = 0;
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  char leave[kLeaveMax] = {};
  std::size_t leave_len = 0;
  struct sigaction old[kMaxSignal] = {};
};

HandlerState g_state;
std::atomic<bool> g_taken{false};
// Set just before main returns: nothing needs giving back to a process about to end.
bool g_process_ending = false;

bool CameWhileTaking(int sig) {
  if (sig != g_state.taking) return false;
  g_state.came_while_taking = 1;
  return true;
}

void Wake() {
  int fd = g_state.wake_fd;
  if (fd >= 0) {
    char b = 0;
    [[maybe_unused]] ssize_t n = write(fd, &b, 1);
  }
}

extern "C" void OnBreak(int sig) {
  if (CameWhileTaking(sig)) return;
  int saved_errno = errno;
  g_state.interrupted = 1;
  Wake();
  errno = saved_errno;
}

extern "C" void OnEnd(int sig) {
  if (CameWhileTaking(sig)) return;
  int saved_errno = errno;
  if (g_state.end_signal == 0) g_state.end_signal = sig;
  g_state.end_count = g_state.end_count + 1;
  Wake();
  errno = saved_errno;
}

extern "C" void OnFlag(int sig) {
  if (CameWhileTaking(sig)) return;
  int saved_errno = errno;
  if (sig == SIGWINCH) g_state.resized = 1;
  if (sig == SIGCONT) g_state.resumed = 1;
  if (sig == SIGTSTP) g_state.stop = 1;
  Wake();
  errno = saved_errno;
}

extern "C" void OnCrash(int sig, siginfo_t* info, void*) {
  // Only another program's kill can come while the handler is being put in place.
  if (CameWhileTaking(sig)) return;
  // Sent by another program (kill -TRAP, kill -SEGV), it is an order to end like any other:
  // the main line gives the terminal back in good order and leaves the final screen.
  if (info != nullptr && info->si_code == SI_USER && info->si_pid != getpid()) {
    OnEnd(sig);
    return;
  }
  if (g_state.armed) {
    g_state.armed = 0;
    WriteWait wait;
    wait.timeout_ms = kCrashWriteMs;
    WriteAll(g_state.out_fd, g_state.leave, g_state.leave_len, wait);
    tcsetattr(g_state.in_fd, TCSANOW, &g_state.saved);
  }
  // Whatever had the signal before (the default: die, with a core) gets it now.
  sigaction(sig, &g_state.old[sig], nullptr);
  raise(sig);
}

Act ActOf(int sig) {
  for (const Rule& r : kRules)
    if (r.sig == sig) return r.act;
  return Act::End;  // the real-time signals
}

}  // namespace

struct SignalWatch::Saved {
  std::vector<int> taken;
  bool ignored[kMaxSignal] = {};
  int wake[2] = {-1, -1};
  std::unique_ptr<char[]> alt_stack;
  stack_t old_stack{};
  bool stack_set = false;
};

SignalWatch::SignalWatch(SignalScope scope) : saved_(std::make_unique<Saved>()) {
  if (g_taken.exchange(true)) throw std::logic_error("a second console backend at once");
  g_state.interrupted = 0;
  g_state.end_signal = 0;
  g_state.resized = 0;
  g_state.resumed = 0;
  g_state.stop = 0;
  g_state.end_count = 0;
  g_state.end_mark = 0;
  g_state.armed = 0;
  const bool terminal = scope == SignalScope::Terminal;
  if (terminal) {
    // A stack overflow leaves no stack to run the handler on.
    constexpr std::size_t kStack = 64 * 1024;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
      saved_->alt_stack = std::make_unique<char[]>(kStack);
      stack_t ours{};
      ours.ss_sp = saved_->alt_stack.get();
      ours.ss_size = kStack;
      saved_->stack_set = sigaltstack(&ours, &saved_->old_stack) == 0;
    }
  }

  std::vector<int> sigs;
  for (const Rule& r : kRules)
    if (terminal || r.in_script) sigs.push_back(r.sig);
  if (terminal)
    for (int s = SIGRTMIN; s <= SIGRTMAX && s < kMaxSignal; ++s) sigs.push_back(s);

  for (int sig : sigs) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;             // no SA_RESTART: a write to a stalled terminal must come back
    void (*act)(int) = nullptr;  // what a signal that came while taking it asks for
    switch (ActOf(sig)) {
      case Act::Break: sa.sa_handler = act = OnBreak; break;
      case Act::End: sa.sa_handler = act = OnEnd; break;
      case Act::Crash:
        sa.sa_sigaction = OnCrash;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        act = OnEnd;  // sent by another program: an order to end
        break;
      case Act::Stop:
      case Act::Resize:
      case Act::Resume:
        sa.sa_handler = act = OnFlag;
        sa.sa_flags = SA_RESTART;
        break;
    }
    // Put in place and the old action read in one call; an ignored one is put back.
    struct sigaction old {};
    g_state.came_while_taking = 0;
    g_state.taking = sig;
    const bool set = sigaction(sig, &sa, &old) == 0;
    g_state.taking = 0;
    if (!set) continue;
    if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) {
      sigaction(sig, &old, nullptr);
      saved_->ignored[sig] = true;  // nohup, trap '': the caller's wish stands
      continue;
    }
    g_state.old[sig] = old;
    saved_->taken.push_back(sig);
    if (g_state.came_while_taking) act(sig);
  }
}

SignalWatch::~SignalWatch() {
  g_state.armed = 0;
  g_state.wake_fd = -1;
  g_taken = false;
  if (g_process_ending) return;  // handlers that only set flags, and a pipe, for a moment more
  for (int sig : saved_->taken) sigaction(sig, &g_state.old[sig], nullptr);
  if (saved_->stack_set) sigaltstack(&saved_->old_stack, nullptr);
  for (int fd : saved_->wake)
    if (fd >= 0) close(fd);
}

void SignalWatch::EndingWithTheProcess() {
  g_process_ending = true;
}

int SignalWatch::WakeFd() {
  if (saved_->wake[0] < 0 && pipe2(saved_->wake, O_NONBLOCK | O_CLOEXEC) == 0)
    g_state.wake_fd = saved_->wake[1];
  return saved_->wake[0];
}

void SignalWatch::Drain() const {
  char buf[64];
  if (saved_->wake[0] >= 0)
    while (read(saved_->wake[0], buf, sizeof buf) > 0) {
    }
}

bool SignalWatch::Interrupted() const {
  return g_state.interrupted != 0;
}
int SignalWatch::EndSignal() const {
  return g_state.end_signal;
}

bool SignalWatch::TakeResized() {
  if (!g_state.resized) return false;
  g_state.resized = 0;
  return true;
}
bool SignalWatch::TakeResumed() {
  if (!g_state.resumed) return false;
  g_state.resumed = 0;
  return true;
}
bool SignalWatch::TakeStop() {
  if (!g_state.stop) return false;
  g_state.stop = 0;
  return true;
}

bool SignalWatch::WasIgnored(int sig) const {
  return sig > 0 && sig < kMaxSignal && saved_->ignored[sig];
}

void SignalWatch::ArmGiveBack(int in_fd, int out_fd, const termios& saved, std::string_view leave) {
  g_state.armed = 0;
  g_state.in_fd = in_fd;
  g_state.out_fd = out_fd;
  g_state.saved = saved;
  g_state.leave_len = std::min(leave.size(), kLeaveMax);
  std::memcpy(g_state.leave, leave.data(), g_state.leave_len);
  g_state.armed = 1;
}

void SignalWatch::DisarmGiveBack() {
  g_state.armed = 0;
}

void SignalWatch::StopByDefault() {
  struct sigaction ours {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  raise(SIGTSTP);
  // Here when continued, or at once where the kernel discarded the stop (orphaned group).
  sigaction(SIGTSTP, &ours, nullptr);
  g_state.resumed = 0;
}

bool SignalWatch::Ending() {
  return g_state.end_signal != 0;
}

void SignalWatch::MarkLastWrite() {
  g_state.end_mark = g_state.end_count;
}

bool SignalWatch::EndingSinceMark() {
  return g_state.end_count != g_state.end_mark;
}

namespace {

// The parent of `pid`, from /proc (getppid() only knows our own); -1 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  if (pid == getpid()) return getppid();
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  // The command's name is in parentheses and may hold anything: the fields follow its last.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  long ppid = -1;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return -1;
  return static_cast<pid_t>(ppid);
}

}  // namespace

bool JobControlled() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  // Up through the ancestors in our group (a script that started us, say): the first
  // whose parent is outside the group decides.
  pid_t pid = getpid();
  for (int depth = 0; depth < 64; ++depth) {
    const pid_t parent = ParentOf(pid);
    if (parent <= 0) return false;
    const pid_t parent_group = getpgid(parent);
    if (parent_group < 0 || getsid(parent) != session) return false;
    if (parent_group != group) return true;
    pid = parent;
  }
  return false;
}

void EndBySignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

}  // namespace platform
