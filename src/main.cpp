// duskcfg: the sysop's installer for Dusk's Satellite. Picks the real console backend and
// runs the installer until it ends; every way out passes through here, so the terminal is
// always given back.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/installer.h"
#include "platform/console/console.h"
#include "platform/console/scripted_backend.h"
#include "platform/console/signals.h"
#include "platform/console/term_caps.h"
#include "platform/console/terminal_backend.h"
#include "platform/dos/dos.h"
#include "platform/dos/emulator_share.h"
#include "platform/io_status.h"
#include "platform/process_start.h"
#include "platform/program_end.h"
#include "platform/runtime.h"

namespace {

// The drives or the directories do not allow a start, or the terminal cannot show the
// screen (said on stderr).
constexpr int kCannotStart = 1;

// Null, with a message said, when the terminal cannot be used.
std::unique_ptr<platform::Backend> MakeBackend() {
  if (!isatty(STDIN_FILENO))
    return std::make_unique<platform::ScriptedBackend>(STDIN_FILENO, STDOUT_FILENO);
  // Keys typed at a terminal while output goes elsewhere: draw on the terminal anyway,
  // since cooked-mode keys would echo and wait for Enter.
  int out = STDOUT_FILENO;
  bool owns_out = false;
  if (!isatty(out)) {
    out = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) return std::make_unique<platform::ScriptedBackend>(STDIN_FILENO, STDOUT_FILENO);
    owns_out = true;
  }
  platform::TermCaps caps = platform::LookUpTerminal(std::getenv("TERM"));
  if (!caps.can_place_cursor) {
    // Faking a scripted run here would leave the person at the terminal without a screen.
    std::fprintf(stderr,
                 "duskcfg: this terminal (TERM=%s) cannot place the cursor, and the installer "
                 "needs a full screen. Run it in a terminal that can (xterm, tmux, screen, the "
                 "Linux console), or pipe its keys in.\n",
                 caps.name.c_str());
    if (owns_out) close(out);
    return nullptr;
  }
  return std::make_unique<platform::TerminalBackend>(STDIN_FILENO, out, std::move(caps), owns_out);
}

}  // namespace

int main() {
  platform::PrepareProcess();
  // A DUSK_SHARE that is not understood is said before the screen is taken: guessing which
  // emulators to share with could let a game node's file be overwritten.
  {
    platform::dos::EmulatorSettings share;
    std::string message;
    if (!platform::dos::EmulatorSettingsFromEnvironment(share, message) ||
        !platform::dos::CheckDosemu2Roots(share, message)) {
      std::fprintf(stderr, "duskcfg: %s\n", message.c_str());
      return 1;
    }
  }
  // A closed stdout must not kill us before the terminal is restored.
  std::signal(SIGPIPE, SIG_IGN);

  platform::IoStatus io;
  std::unique_ptr<platform::Dos> dos;
  std::unique_ptr<platform::Backend> backend;
  try {
    // Drives and directories are checked before the screen is taken, so the sysop reads
    // what is wrong in the shell rather than the game getting paths it cannot open.
    std::string problem;
    dos = platform::Dos::Start(io, std::getenv(platform::dos::kDrivesVariable), problem);
    if (dos) problem = dos->ProgramProblem();
    if (!problem.empty()) {
      std::fprintf(stderr, "duskcfg: %s.\n", problem.c_str());
      return kCannotStart;
    }
    backend = MakeBackend();
  } catch (const std::bad_alloc&) {
    std::fputs("Runtime error 203 at start-up.\n", stdout);
    return 203;
  }
  if (!backend) return kCannotStart;

  platform::RealClock clock;
  platform::Console console(*backend, clock);
  platform::Runtime rt(console, io);
  int code = 0;
  int end_signal = 0;
  try {
    try {
      app::Installer installer(rt, *dos, io);
      installer.Run();
    } catch (const std::bad_alloc&) {
      // The heap is taken at start-up; running out of it is the DOS program's error 203.
      rt.RuntimeError(203, "start-up");
    }
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
    end_signal = end.signal;
  } catch (const std::exception& e) {
    console.Finish();
    std::fprintf(stderr, "duskcfg: internal error: %s\n", e.what());
    return 70;
  }
  console.Finish();
  if (end_signal != 0) {
    backend.reset();  // every signal disposition back as found before dying by one
    platform::EndBySignal(end_signal);
  }
  return code;
}
