/*
 * Turns the program's arguments into one CommandLine for others to act on, and holds the help
 * text. ParseCommandLine picks the action from the first argument alone; the words install,
 * uninstall and list hand the rest to ParseOptions, while the dashed forms are settled on the
 * spot. Nothing is printed and no file is looked at here: what is wrong with an argument comes
 * back as data, in unknown or problem. Parsing stops at the first argument it refuses, so fields
 * filled in before it keep their values.
 */
#include "app/command_line.h"

#include <charconv>
#include <vector>

namespace app {

namespace {

// The options of `install`, `uninstall` and `list`, each given once: `--game DIR` or
// `--game=DIR`, `--planet N`, `--dry-run`, `--json`.
void ParseOptions(CommandLine& c, const std::vector<std::string_view>& args, bool list) {
  // Walks by index because an option may use up the argument after it, which the loop must then
  // step over.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Only the first '=' splits, and only in an argument that starts with two dashes: --game=/a=b
    // gives the name --game and the value /a=b. Without a '=' the value stays unset, which is not
    // the same as the empty value of --game=.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // For list, --planet takes no value, so it falls through to the last branch and its number is
    // never read.
    const bool takes_value = name == "--game" || (!list && name == "--planet");
    if (takes_value && !value) {
      if (i + 1 == args.size()) {
        c.problem = "option " + std::string(name) + " needs a value";
        break;
      }
      // The next argument is taken as it stands, even when it begins with a dash, so --planet -3
      // reads as the number -3. The check above keeps ++i inside the vector.
      value = args[++i];
    }
    if (name == "--game" && value) {
      // An empty directory would quietly mean the current one.
      if (value->empty() || !c.game_dir.empty()) {
        c.problem = "--game needs one directory";
        break;
      }
      c.game_dir = *value;
    } else if (name == "--planet" && takes_value) {
      std::int32_t n = 0;
      const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
      // from_chars accepts no leading blank or plus sign and reports overflow through ec;
      // comparing end with the end of the text also turns away 12x. A second --planet lands here
      // too, since c.planet is then set. Zero and negative numbers pass: the upper limit is the
      // game's planet count, so Command::Work checks the range once the table is loaded.
      if (ec != std::errc() || end != value->data() + value->size() || c.planet) {
        c.problem = "--planet needs one planet number, not '" + std::string(*value) + "'";
        break;
      }
      c.planet = n;
    } else if (arg == "--dry-run" && !list && !c.dry_run) {
      // The condition compares the whole arg, not name, so --dry-run=yes does not match, and
      // neither does a second --dry-run.
      c.dry_run = true;
    } else if (arg == "--json" && !c.json) {
      c.json = true;
    } else {
      c.unknown = arg;
      break;
    }
  }
  if (!c.unknown.empty() || !c.problem.empty()) c.action = CommandLine::Action::kUnknown;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine c;
  if (argc < 2) return c;
  const std::string_view first = argv[1];
  // Replaces whatever action was set before, such as kList when --list has one argument too many.
  auto unknown = [&](std::string_view arg) {
    c.action = CommandLine::Action::kUnknown;
    c.unknown = arg;
    return c;
  };
  if (first == "install" || first == "uninstall" || first == "list") {
    c.action = first == "install"     ? CommandLine::Action::kInstall
               : first == "uninstall" ? CommandLine::Action::kUninstall
                                      : CommandLine::Action::kList;
    // argc is at least 2 here, so the range is valid and merely empty when no option follows. The
    // views point into argv; what is kept is copied into the strings of c.
    ParseOptions(c, std::vector<std::string_view>(argv + 2, argv + argc), first == "list");
    return c;
  }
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
  // Reached only for --help and --version, which take nothing after them.
  if (argc > 2) return unknown(argv[2]);
  return c;
}

// The view is of a string literal, so it stays valid for the whole run. The text is written by
// hand: a new option, default or exit code must be changed here as well as in the code.
std::string_view UsageText() {
  return R"(Usage: duskcfg                   install or remove Dusk's Satellite (full screen)
       duskcfg install   [--game DIR] [--planet N] [--dry-run] [--json]
       duskcfg uninstall [--game DIR] [--planet N] [--dry-run] [--json]
       duskcfg list      [--game DIR] [--json]
       duskcfg --list [GAMEDIR]  the same as list --game GAMEDIR
       duskcfg --help | --version

duskcfg installs the module's line in a planet's list, GAMEDIR/MAIL/IGM<n>.DAT, of
the door game Orbits: VORN, or takes it out again. Keep the program beside DUSK.EXE
in the module's own directory: the line it writes names that directory, and its memo
file DUSKIGM.DAT there remembers the game's directory and the last planet. Start it
from anywhere.

The commands install, uninstall and list never read the terminal nor draw the
screen; they follow the dialogue's rules, waits and memo. Installing where the
module is already, or uninstalling where it is not, changes nothing and succeeds.
list reads the game and writes nothing.
  --game DIR    the game's directory, as typed at the dialogue's question (a Linux
                or a DOS path); default: the one the memo remembers
  --planet N    the planet; default: the one the memo remembers
  --dry-run     say what would change, and change nothing (not even the memo)
  --json        one JSON object on stdout instead of the plain line
Plain output is one line on stdout per outcome; warnings, waits and the reasons
for a failure go to stderr.

With its keys piped in, the dialogue runs them and prints the final screen:
  printf 'i\r\r' | ./duskcfg > outcome.txt; echo $?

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

Exit codes of install, uninstall and list:
  0        done, or nothing to do
  1        usage: an option not understood, a planet out of range
  2        refused by the game's rules: no ORBITS.DAT there (or a damaged one),
           eight modules on the planet
  3        a file stayed held by another program past the wait: worth retrying
  4        refused by the host: permissions, read-only or immutable, a link, no space
Exit codes of the dialogue:
  0        quit with Q; or a halt over ORBITS.DAT (ERROR.LOG tells, on the screen)
  1        cannot start (drives, directories, terminal, a setting), a bad argument
  2-162    "Runtime error N": DOS error N, e.g. 5 access denied (a list held by the
           game, an unwritable memo), 101 disk full, 103 a list that could not be
           opened (a read-only MAIL), 106 a damaged memo; a line on stderr explains
  203      out of memory
  255      Ctrl-C, or the piped keys ran out while a key was awaited
  128+N    ended by signal N
)";
}

}  // namespace app
