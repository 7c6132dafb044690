#pragma once
// The installer's command line. With no argument it is the DOS program, which took none;
// the rest make it a Linux command: help, version, the list of where it is installed, and
// the install and uninstall without the screen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kList, kInstall, kUninstall, kUnknown };
  Action action = Action::kRun;
  std::string game_dir;                // --game (or --list's GAMEDIR); empty for the memo's
  std::optional<std::int32_t> planet;  // --planet; none for the memo's
  bool dry_run = false;                // --dry-run: say what would change, change nothing
  bool json = false;                   // --json: one JSON object on stdout
  std::string unknown;                 // the argument not understood
  std::string problem;                 // or what is wrong with it, when more can be said
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// What --help prints.
std::string_view UsageText();

}  // namespace app
