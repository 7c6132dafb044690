// duskcfg: the sysop's installer for Dusk's Satellite. Picks the real console backend and
// runs the installer until it ends; every way out passes through here, so the terminal is
// always given back.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/diagnosis.h"
#include "app/installer.h"
#include "app/line_check.h"
#include "app/planet_list.h"
#include "app/settings.h"
#include "base/io_status.h"
#include "base/process_start.h"
#include "base/program_end.h"
#include "console/charset.h"
#include "console/console.h"
#include "console/scripted_backend.h"
#include "console/signals.h"
#include "console/term_caps.h"
#include "console/terminal_backend.h"
#include "dos/dos.h"
#include "dos/dos_start.h"
#include "emulators/emulator_dosemu2_claim.h"
#include "emulators/emulator_settings.h"
#include "runtime/runtime.h"

// "duskcfg 1.0.0 (commit 0123456789ab)": written by the build (cmake/build_version.cmake).
extern const char kVersionLine[];

namespace {

// The drives or the directories do not allow a start, or the terminal cannot show the
// screen (said on stderr).
constexpr int kCannotStart = 1;

// The character set DUSK_CHARSET names; nothing when it is unset or empty. False when it
// names none we know.
bool CharsetSetting(const std::string& value, std::optional<platform::Charset>& setting) {
  setting.reset();
  if (value.empty()) return true;
  setting = platform::CharsetNamed(value);
  if (setting) return true;
  std::fprintf(stderr,
               "duskcfg: DUSK_CHARSET=%s is not a character set duskcfg knows: use utf-8, "
               "cp437, latin1 or ascii.\n",
               value.c_str());
  return false;
}

// Null, with a message said, when the terminal cannot be used. Text that is not a
// terminal's (the scripted run's final screen) is UTF-8 unless the setting says otherwise.
std::unique_ptr<platform::Backend> MakeBackend(std::optional<platform::Charset> charset,
                                               const app::Settings& settings) {
  const platform::Charset text = charset.value_or(platform::Charset::Utf8);
  if (!isatty(STDIN_FILENO))
    return std::make_unique<platform::ScriptedBackend>(STDIN_FILENO, STDOUT_FILENO, text);
  // Keys typed at a terminal while output goes elsewhere: draw on the terminal anyway,
  // since cooked-mode keys would echo and wait for Enter.
  int out = STDOUT_FILENO;
  bool owns_out = false;
  if (!isatty(out)) {
    out = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0)
      return std::make_unique<platform::ScriptedBackend>(STDIN_FILENO, STDOUT_FILENO, text);
    owns_out = true;
  }
  platform::TermCaps caps = platform::LookUpTerminal(settings.term.c_str());
  // NO_COLOR: the terminal's own colours throughout, bright and blinking text as on a
  // monochrome PC. Reverse goes too: an erase paints no reverse, and a screen all reverse
  // video is no plainer than a coloured one.
  if (settings.no_colour) {
    caps.colours = platform::TermCaps::Colours::None;
    caps.reverse = false;
  }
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
  caps.charset = platform::TerminalCharset(charset, caps.cp437_glyphs,
                                           platform::LocaleCodeset(settings.locale));
  return std::make_unique<platform::TerminalBackend>(STDIN_FILENO, out, std::move(caps), owns_out);
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareProcess();
  const app::CommandLine command = app::ParseCommandLine(argc, argv);
  switch (command.action) {
    case app::CommandLine::Action::kHelp: std::fputs(app::UsageText().data(), stdout); return 0;
    case app::CommandLine::Action::kVersion: std::puts(kVersionLine); return 0;
    case app::CommandLine::Action::kUnknown:
      if (command.problem.empty())
        std::fprintf(stderr, "duskcfg: unknown argument '%s' (try --help)\n",
                     command.unknown.c_str());
      else
        std::fprintf(stderr, "duskcfg: %s (try --help)\n", command.problem.c_str());
      return kCannotStart;
    case app::CommandLine::Action::kRun:
    case app::CommandLine::Action::kList:
    case app::CommandLine::Action::kInstall:
    case app::CommandLine::Action::kUninstall: break;
  }
  const bool listing = command.action == app::CommandLine::Action::kList;
  const bool commanded = command.action == app::CommandLine::Action::kInstall ||
                         command.action == app::CommandLine::Action::kUninstall;
  const app::Settings settings = app::ReadSettings();
  // A DUSK_SHARE that is not understood is said before the screen is taken: guessing which
  // emulators to share with could let a game node's file be overwritten.
  platform::dos::EmulatorSettings share;
  {
    std::string message;
    // The drive roots come with the drives, below.
    if (!platform::dos::EmulatorSettingsOf(settings.share, std::nullopt, share, message) ||
        !platform::dos::CheckDosemu2Roots(share, message)) {
      std::fprintf(stderr, "duskcfg: %s\n", message.c_str());
      return 1;
    }
  }
  std::optional<platform::Charset> charset;
  if (!CharsetSetting(settings.charset, charset)) return kCannotStart;
  // A closed stdout must not kill us before the terminal is restored.
  std::signal(SIGPIPE, SIG_IGN);

  platform::IoStatus io;
  std::unique_ptr<platform::Dos> dos;
  std::unique_ptr<platform::Backend> backend;
  try {
    // Drives and directories are checked before the screen is taken, so the sysop reads
    // what is wrong in the shell rather than the game getting paths it cannot open.
    std::string problem;
    dos = platform::StartDos(io, {settings.drives, share}, problem, &share);
    // The program's own directory matters for the memo; a list of a given game needs none.
    if (dos && !(listing && !command.game_dir.empty())) problem = dos->Names().ProgramProblem();
    if (!problem.empty()) {
      std::fprintf(stderr, "duskcfg: %s.\n", problem.c_str());
      return kCannotStart;
    }
    if (listing) {
      const app::ListOutcome listed =
          app::ListInstalls(*dos, io, command.game_dir, charset.value_or(platform::Charset::Utf8),
                            share, command.json);
      std::fputs(listed.out.c_str(), stdout);
      std::fflush(stdout);
      std::fputs(listed.err.c_str(), stderr);
      return listed.code;
    }
    if (commanded) {
      const app::CommandOutput done =
          app::RunCommand(*dos, io, command, charset.value_or(platform::Charset::Utf8), share,
                          settings.drives.has_value());
      std::fputs(done.out.c_str(), stdout);
      std::fflush(stdout);
      std::fputs(done.err.c_str(), stderr);
      return done.code;
    }
    backend = MakeBackend(charset, settings);
  } catch (const std::bad_alloc&) {
    std::fputs("Runtime error 203 at start-up.\n", stdout);
    return 203;
  }
  if (!backend) return kCannotStart;

  platform::RealClock clock;
  platform::Console console(*backend, clock);
  runtime::Runtime rt(console, io);
  int code = 0;
  int end_signal = 0;
  std::unique_ptr<app::Installer> installer;
  std::string diagnosis;
  try {
    try {
      installer = std::make_unique<app::Installer>(rt, *dos, io);
      code = installer->Run();
    } catch (const std::bad_alloc&) {
      // The heap is taken at start-up; running out of it is the DOS program's error 203.
      rt.RuntimeError(203, "start-up");
    }
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
    end_signal = end.signal;
    // Looked at now, while the files are as the run left them; said once the screen is back.
    diagnosis = app::Diagnosis(end, installer.get(), *dos, share);
  } catch (const std::exception& e) {
    console.Finish();
    std::fprintf(stderr, "duskcfg: internal error: %s\n", e.what());
    return 70;
  }
  console.Finish();
  if (!diagnosis.empty()) std::fputs(diagnosis.c_str(), stderr);
  if (installer) {
    std::string said;
    // Said after the screen: the install itself went as the dialogue has it.
    if (installer->Installed())
      for (const std::string& w :
           app::ModuleLineWarnings(*dos, installer->HomeDir(), settings.drives.has_value()))
        said += "duskcfg: warning: " + w + ".\n";
    if (installer->CurrentStage() != app::Stage::kStartUp) {
      const std::string shared = installer->SharedFileSystemWarning();
      if (!shared.empty()) said += "duskcfg: warning: " + shared + ".\n";
    }
    std::fputs(said.c_str(), stderr);
  }
  if (end_signal != 0) {
    backend.reset();  // every signal disposition back as found before dying by one
    platform::EndBySignal(end_signal);
  }
  platform::SignalWatch::EndingWithTheProcess();
  return code;
}
