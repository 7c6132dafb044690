#pragma once
// The program's signals while a console backend runs, in one place. Every signal whose
// default is to end the program is caught so that the terminal can be given back first,
// and the program then ends by that same signal; a signal ignored at start stays ignored;
// SIGXFSZ is never touched (a file grown too large is a write error, not an end).
//
// Handlers only set flags and wake the main line through a pipe, except for the crash
// signals, which give the terminal back from their handler (on a stack of their own) with
// nothing but async-signal-safe calls and a bounded wait.

#include <termios.h>

#include <memory>
#include <string_view>

namespace platform {

enum class SignalScope {
  Terminal,  // every ending signal, stops, resizes, crashes
  Script,    // Ctrl-Break, TERM and HUP: enough to print the final screen
};

class SignalWatch {
 public:
  // Only one can exist at a time: the handlers have one set of flags.
  explicit SignalWatch(SignalScope scope);
  ~SignalWatch();  // every disposition back as it was found
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable after any handled signal that comes once it is asked for (it is made then);
  // Drain empties it.
  int WakeFd();
  void Drain() const;

  bool Interrupted() const;  // SIGINT
  int EndSignal() const;     // the first ending signal that came, or 0
  bool TakeResized();
  bool TakeResumed();  // SIGCONT
  bool TakeStop();     // SIGTSTP
  bool WasIgnored(int sig) const;

  // What the crash handlers need to give the terminal back: termios to set, bytes to send.
  void ArmGiveBack(int in_fd, int out_fd, const termios& saved, std::string_view leave);
  void DisarmGiveBack();

  // Stops by SIGTSTP's default action (which the kernel skips for an orphaned process group,
  // so a program nobody can continue never freezes), then takes the signal back.
  void StopByDefault();

  // The process ends as soon as the watch is gone: the dispositions and the wake pipe go
  // with it, so the watch's end need not give them back one by one.
  static void EndingWithTheProcess();

  // For WriteAll: an ending signal has come, so a stalled write must not hold the program.
  static bool Ending();
  // For the last write of all: after MarkLastWrite, only a further ending signal stops it.
  void MarkLastWrite();
  static bool EndingSinceMark();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// Ends the process by `sig` as its default action would; returns only where it cannot.
void EndBySignal(int sig);

// Whether a shell with job control could continue this process after a stop: a process of
// our group has its parent in another group of our session. Without one (an orphaned
// group: a program started by setsid, by a door's launcher, or left by its shell) the kernel
// discards a stop, and a suspend would only flash the screen.
bool JobControlled();

}  // namespace platform
