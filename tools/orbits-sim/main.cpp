// orbits-sim: a stand-in for the door game's programs. It writes planet data files and
// holds files open in DOS sharing modes, through the same DOS layer as the installer.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/process_start.h"
#include "commands.h"

namespace orbits_sim {

// A share setting that fails to parse is replaced by an empty one without a message, since
// `problem` is printed only when Start returns nothing. The caller's `io` is handed to Start, so
// it should outlive the returned object.
std::unique_ptr<platform::Dos> StartDos(platform::IoStatus& io, const Environment& env) {
  platform::Dos::Settings settings{env.drives, {}};
  std::string problem;
  if (!platform::dos::EmulatorSettingsOf(env.share, env.drives, settings.share, problem))
    platform::dos::EmulatorSettingsOf("", env.drives, settings.share, problem);
  auto dos = platform::Dos::Start(io, settings, problem);
  if (!dos) std::fprintf(stderr, "orbits-sim: %s.\n", problem.c_str());
  return dos;
}

// Used for the stderr sentences only; tests read the number. A code without a case still gets a
// text, so the result is never null.
const char* ErrorName(std::uint16_t code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 15: return "invalid drive";
    case 32: return "sharing violation";
    case 80: return "file exists";
    case 100: return "disk read error";
    case 101: return "disk write error";
    default: return "unknown error";
  }
}

int Usage() {
  std::fputs(
      "orbits-sim: that command line is not understood.\n"
      "usage: orbits-sim hold PATH MODE SECONDS [--as dosemu2|dosbox-x]\n"
      "       orbits-sim make DIR N [--name K=TEXT] [--deleted K] [--slots K=b1,b2,...]\n",
      stderr);
  return 2;
}

}  // namespace orbits_sim

// With only a command word, argv + 2 equals argv + argc and `args` is empty, which the commands
// reject by their own count checks.
int main(int argc, char** argv) {
  platform::PrepareProcess();
  if (argc < 2) return orbits_sim::Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  orbits_sim::Environment env;
  // An unset variable leaves `drives` without a value, while one set to nothing gives an empty
  // string; for `share` the two look the same.
  if (const char* drives = std::getenv("DUSK_DRIVES")) env.drives = drives;
  if (const char* share = std::getenv("DUSK_SHARE")) env.share = share;
  if (command == "hold") return orbits_sim::Hold(args, env);
  if (command == "make") return orbits_sim::Make(args, env);
  return orbits_sim::Usage();
}
