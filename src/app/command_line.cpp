#include "app/command_line.h"

namespace app {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine c;
  if (argc < 2) return c;
  const std::string_view first = argv[1];
  auto unknown = [&](std::string_view arg) {
    c.action = CommandLine::Action::kUnknown;
    c.unknown = arg;
    return c;
  };
  if (first == "--help" || first == "-h") {
    c.action = CommandLine::Action::kHelp;
  } else if (first == "--version") {
    c.action = CommandLine::Action::kVersion;
  } else if (first == "--list") {
    c.action = CommandLine::Action::kList;
    if (argc > 2) {
      // An empty directory would quietly mean the current one.
      if (*argv[2] == '\0') return unknown(argv[2]);
      c.game_dir = argv[2];
    }
    if (argc > 3) return unknown(argv[3]);
    return c;
  } else {
    return unknown(first);
  }
  if (argc > 2) return unknown(argv[2]);
  return c;
}

std::string_view UsageText() {
  return R"(Usage: duskcfg                   install or remove Dusk's Satellite (full screen)
       duskcfg --list [GAMEDIR]  the planets that carry it, read without the screen
       duskcfg --help | --version

duskcfg installs the module's line in a planet's list, GAMEDIR/MAIL/IGM<n>.DAT, of
the door game Orbits: VORN, or takes it out again. Keep the program beside DUSK.EXE
in the module's own directory: the line it writes names that directory, and its memo
file DUSKIGM.DAT there remembers the game's directory and the last planet. Start it
from anywhere. --list reads GAMEDIR, or the memo's game directory, and writes nothing.

With its keys piped in, it runs them and prints the final screen. The Enter keys
after I take the remembered directory and planet; the run stops at the pause after
the outcome, so the exit code is 255 and the screen says what happened:
  printf 'i\r\r' | ./duskcfg > outcome.txt; echo $?
  grep -E 'WORLD INSTALLED|ERROR|problem|Runtime error' outcome.txt

Environment:
  DUSK_DRIVES   DOS drive letters for host directories, as the game's DOS emulator
                has them: C=/srv/dos/c;D=/srv/bbs (default: C: is /). A typed path
                is then a DOS path: /GAMES/ORBITS means C:\GAMES\ORBITS.
  DUSK_SHARE    which emulators' file locks to honour besides DOS's own: empty for
                both, dosemu2[=LOCKROOT], dosbox-x, or none; a list with ','.
  DUSK_CHARSET  the terminal's character set: utf-8, cp437, latin1 or ascii
                (default: cp437 for syncterm, ansi-bbs and pcansi terminals, else
                the locale's). Piped runs print UTF-8 unless it is set.
  NO_COLOR      anything but empty: the screen in the terminal's own colours.

Exit codes:
  0        quit with Q; or a halt over ORBITS.DAT (ERROR.LOG tells, on the screen)
  1        cannot start (drives, directories, terminal, a setting), a bad argument,
           or --list could not read the game
  2-162    "Runtime error N": DOS error N, e.g. 5 access denied (a list held by the
           game, an unwritable memo), 101 disk full, 103 a list that could not be
           opened (a read-only MAIL), 106 a damaged memo; a line on stderr explains
  203      out of memory
  255      Ctrl-C, or the piped keys ran out while a key was awaited
  128+N    ended by signal N
)";
}

}  // namespace app
