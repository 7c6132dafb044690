#pragma once
// The installer's command line. With no argument it is the DOS program, which took none;
// the rest make it a Linux command: help, version, and the list of where it is installed.

#include <string>
#include <string_view>

namespace app {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kList, kUnknown };
  Action action = Action::kRun;
  std::string game_dir;  // --list's directory; empty for the memo's
  std::string unknown;   // the argument not understood
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// What --help prints.
std::string_view UsageText();

}  // namespace app
