// orbits-sim: a stand-in for the door game's programs. It writes planet data files and
// holds files open in DOS sharing modes, through the same DOS layer as the installer.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/process_start.h"
#include "commands.h"
#include "dos/dos_start.h"

namespace orbits_sim {

// Hold and Make both start here, and both give exit code 1 when the result is null. The drives go
// in unparsed, while the share text is first turned into settings.
std::unique_ptr<platform::Dos> StartDos(platform::IoStatus& io, const Environment& env) {
  platform::DosSettings settings{env.drives, {}};
  std::string problem;
  // An unreadable share text does not stop the start: the second call fills the share settings
  // again from an empty text. HoldAs is stricter and gives exit code 2 for the same failure.
  if (!platform::dos::EmulatorSettingsOf(env.share, env.drives, settings.share, problem))
    platform::dos::EmulatorSettingsOf("", env.drives, settings.share, problem);
  // The layer gets the caller's own io, which is why Make can read the outcome of MkDir and
  // Replace from that object with Take.
  auto dos = platform::StartDos(io, settings, problem);
  if (!dos) std::fprintf(stderr, "orbits-sim: %s.\n", problem.c_str());
  return dos;
}

// Each result is a string literal, so callers never free it, and an unlisted code still gives
// printable text. Make uses 101 itself for a record written only in part.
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

// Returns the exit code so that a caller can end with "return Usage()". The text goes to stderr
// because tests read "holding" or a DOS code from stdout.
int Usage() {
  std::fputs(
      "orbits-sim: that command line is not understood.\n"
      "usage: orbits-sim hold PATH MODE SECONDS [--as dosemu2|dosbox-x]\n"
      "       orbits-sim make DIR N [--name K=TEXT] [--deleted K] [--slots K=b1,b2,...]\n"
      "       orbits-sim --help    (what the commands do, and what MODE means)\n",
      stderr);
  return 2;
}

// The limit of 20 slot bytes and the default name are plain text here, so they must be changed
// together with kSlotCount and PlanetRecord.
int Help() {
  std::fputs(
      "Usage: orbits-sim make DIR N [--name K=TEXT] [--deleted K] [--slots K=b1,b2,...]\n"
      "       orbits-sim hold PATH MODE SECONDS [--as dosemu2|dosbox-x]\n"
      "       orbits-sim --help\n"
      "\n"
      "A stand-in for the door game's programs, for tests and the demo.\n"
      "\n"
      "make  writes DIR/ORBITS.DAT with N planets, making DIR as deep as needed. Planet K\n"
      "      gets the name TEXT (colour codes allowed; default \"Planet K\"), the deleted\n"
      "      flag, or module-slot bytes b1,b2,... (at most 20; each one not 0 is a slot\n"
      "      the game has taken). Each option may be given for several planets.\n"
      "hold  opens PATH in the DOS open mode MODE, prints \"holding\", keeps it open for\n"
      "      SECONDS (fractions allowed) and closes it, as a game program would. Without\n"
      "      --as, with DOS's sharing rules as duskcfg keeps them, and the emulators'\n"
      "      locks that DUSK_SHARE names; with --as, with nothing but that emulator's\n"
      "      locks (dosemu2's lock directories, DOSBox-X's locked byte).\n"
      "\n"
      "MODE is the byte a DOS program passes when it opens a file (decimal or 0x..): an\n"
      "access plus a sharing mode.\n"
      "  access   0x00 read   0x01 write   0x02 read and write\n"
      "  sharing  0x00 compatibility   0x10 deny all   0x20 deny write\n"
      "           0x30 deny read       0x40 deny none\n"
      "  0x80 more: a handle child processes do not inherit.\n"
      "  For example 0x20 is read, deny write; 0x12 read and write, deny all; 0x42 read\n"
      "  and write, deny none.\n"
      "\n"
      "PATH and DIR are host or DOS paths, with the drives of DUSK_DRIVES as duskcfg\n"
      "takes them; DUSK_SHARE too is read as duskcfg reads it.\n"
      "\n"
      "Exit codes: 0 done; 1 refused by DOS (the DOS code on stdout, why on stderr);\n"
      "2 a command line not understood.\n",
      stdout);
  return 0;
}

}  // namespace orbits_sim

int main(int argc, char** argv) {
  platform::PrepareProcess();
  // Must come before the next lines: without a command there is no argv[1] to read, and argv + 2
  // would lie beyond argv + argc.
  if (argc < 2) return orbits_sim::Usage();
  const std::string command = argv[1];
  // Holds only what follows the command, so args[0] is PATH or DIR. With a command alone the range
  // is empty.
  const std::vector<std::string> args(argv + 2, argv + argc);
  orbits_sim::Environment env;
  // An unset DUSK_DRIVES leaves the optional empty, which differs from one set to an empty text.
  // For DUSK_SHARE the two cases look the same.
  if (const char* drives = std::getenv("DUSK_DRIVES")) env.drives = drives;
  if (const char* share = std::getenv("DUSK_SHARE")) env.share = share;
  // Help with further arguments falls through to the usage error, exit code 2.
  if ((command == "--help" || command == "-h") && argc == 2) return orbits_sim::Help();
  if (command == "hold") return orbits_sim::Hold(args, env);
  if (command == "make") return orbits_sim::Make(args, env);
  return orbits_sim::Usage();
}
