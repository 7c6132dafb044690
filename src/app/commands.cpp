/*
 * Carries out install and uninstall without the screen and reports the result as text and an exit
 * code. RunCommand builds a Command, whose Work finds the game directory, loads the planet table,
 * settles the planet and goes on to Install or Uninstall. All of them write into one Outcome,
 * which is printed at the end either as a plain line or as JSON. A refusal by the rules fills the
 * Outcome and returns, while a failing step throws ProgramEnd, which Run catches and Failed turns
 * into a diagnosis.
 */
#include "app/commands.h"

#include <optional>
#include <vector>

#include "app/checked_steps.h"
#include "app/diagnosis.h"
#include "app/game_dir_check.h"
#include "app/host_terms.h"
#include "app/json_text.h"
#include "app/leftovers.h"
#include "app/line_check.h"
#include "app/list_install.h"
#include "app/list_removal.h"
#include "app/memo_file.h"
#include "app/module_list.h"
#include "app/planet_table.h"
#include "app/quiet_run.h"
#include "base/number_text.h"
#include "base/program_end.h"
#include "console/console.h"
#include "emulators/emulator_hook.h"

namespace app {

namespace {

// What a command found and did, as both outputs tell it.
struct Outcome {
  bool install = true;
  bool dry_run = false;
  std::string game;      // host path
  std::string game_dos;  // as the memo and the module line have it
  // Stays 0 until Work has settled on a planet; Json then writes null for the planet's fields.
  std::int32_t planet = 0;
  std::string planet_name;
  bool deleted = false;
  std::string list;  // host path
  std::string line;  // the module's line
  // Install and Uninstall also set this in a dry run, for the change they would have made.
  bool changed = false;
  bool mail_created = false;
  int lines_removed = 0;
  bool list_removed = false;
  std::string word;     // the outcome in one word
  std::string summary;  // the plain line
  int code = kExitDone;
  std::optional<Diagnosed> error;
  std::uint16_t dos_code = 0;
  std::string dos_path;  // the failed operation's DOS name
  // Kept without a prefix or final stop: RunCommand adds both for stderr, while Json quotes the
  // bare text.
  std::vector<std::string> warnings;
};

std::string Action(const Outcome& o) {
  return o.install ? "install" : "uninstall";
}

std::string PlanetText(const Outcome& o) {
  std::string s = "planet " + std::to_string(o.planet);
  if (!o.planet_name.empty()) s += " (" + o.planet_name + ")";
  return s;
}

// Only records the refusal; the caller has to return right after it. error stays unset, so the
// reason is found in the summary alone.
void Refused(Outcome& o, int code, const std::string& word, const std::string& why) {
  o.code = code;
  o.word = word;
  o.summary = Action(o) + " refused: " + why;
}

std::string Json(const Outcome& o) {
  JsonObject j;
  j.Add("action", Action(o)).Add("game", o.game).Add("game_dos", o.game_dos);
  // A run that was refused or failed before the planet was settled, an out-of-range --planet
  // included, has none to name.
  if (o.planet > 0) {
    j.Add("planet", o.planet).Add("planet_name", o.planet_name).Add("deleted", o.deleted);
  } else {
    j.AddNull("planet").AddNull("planet_name").AddNull("deleted");
  }
  if (o.list.empty()) {
    j.AddNull("list");
  } else {
    j.Add("list", o.list);
  }
  j.Add("dry_run", o.dry_run).Add("changed", o.changed).Add("outcome", o.word);
  j.Add("exit_code", o.code).Add("mail_created", o.mail_created);
  if (o.install) {
    j.Add("line", o.line);
  } else {
    j.Add("lines_removed", o.lines_removed).Add("list_removed", o.list_removed);
  }
  j.Add("message", o.summary);
  if (o.error) {
    JsonObject e;
    e.Add("dos_code", std::int64_t{o.dos_code}).Add("dos_path", o.dos_path);
    e.Add("path", o.error->path);
    e.Add("operation", o.error->doing).Add("reason", o.error->reason);
    e.Add("advice", o.error->advice);
    if (o.error->holder.empty()) {
      e.AddNull("holder");
    } else {
      e.Add("holder", o.error->holder);
    }
    // The nested object is JSON text already, so it goes in raw; the warnings below are quoted one
    // by one for the same reason.
    j.AddRaw("error", e.Text());
  } else {
    j.AddNull("error");
  }
  std::vector<std::string> warnings;
  for (const std::string& w : o.warnings) warnings.push_back(JsonString(w));
  j.AddRaw("warnings", JsonArray(warnings));
  return j.Text() + "\n";
}

class Command {
 public:
  Command(platform::Dos& dos, platform::IoStatus& io, const CommandLine& line,
          platform::Charset charset, const platform::dos::EmulatorSettings& share, bool emulated)
      : emulated_(emulated),
        dos_(dos),
        line_(line),
        charset_(charset),
        share_(share),
        run_(dos, io) {
    // Any action other than kInstall is treated as an uninstall, so the caller must pass only
    // those two.
    outcome_.install = line.action == CommandLine::Action::kInstall;
    outcome_.dry_run = line.dry_run;
    place_.stage = outcome_.install ? Stage::kInstall : Stage::kUninstall;
    place_.known = true;
  }

  // Returns the Outcome even after a failure, with whatever Work had filled in by then, so the
  // report can still name the game and planet. Other exceptions pass through.
  Outcome Run() {
    try {
      Work();
    } catch (const platform::ProgramEnd& end) {
      Failed(end);
    }
    return outcome_;
  }

 private:
  void Work() {
    Outcome& o = outcome_;
    planets_.TakeBuffers();
    home_ = FindHomeDir(run_.rt, dos_, {});
    const Str255& home = home_;
    const std::optional<Memo> memo = ReadMemoAtStart(steps_, home, !o.dry_run);
    if (!line_.game_dir.empty() && GameDirTooLong(line_.game_dir)) {
      // A longer name would be cut, and a cut name is another directory.
      Refused(o, kExitUsage, "usage",
              "the game directory's name is longer than " + std::to_string(kMaxGameDir) +
                  " characters");
      return;
    }
    // A directory given with --game wins, then the memo's, then the program's own. Only the typed
    // one goes through GameDirOf.
    const Str255 game =
        line_.game_dir.empty() ? (memo ? memo->dir : home) : GameDirOf(Str255(line_.game_dir));
    game_ = game;
    // Set before the steps below, because Failed hands place_ to Diagnose when one of them ends
    // the run.
    place_.game_dir = std::string(game.view());
    o.game_dos = place_.game_dir;
    o.game = HostOf(dos_, game);
    o.line = std::string(ModuleLine(home).view());
    if (!HoldsPlanetFile(dos_, game)) {
      std::string why = "there is no ORBITS.DAT in " + o.game;
      if (line_.game_dir.empty() && !memo)
        why += " (no memo file names a game yet: give the game's directory with --game)";
      Refused(o, kExitGameRefused, "no-game", why);
      return;
    }
    if (std::string shared = SharedFileSystemWarning(dos_, game); !shared.empty())
      o.warnings.push_back(std::move(shared));
    const Str255 mail = game + "MAIL";
    // Has to look before MakeMail runs: afterwards MAIL would be there and its creation would go
    // unreported.
    if (dos_.Names().KindOf(mail.view(), platform::LinkRule::kFollowForReading) ==
        platform::FileKind::kAbsent) {
      o.mail_created = true;
      if (o.dry_run) o.warnings.push_back("MAIL is not there yet: it would be created");
    }
    // The dry-run test comes first so that neither call is made in a dry run.
    if (!o.dry_run && !MailTakesFiles(steps_, game)) MakeMail(steps_, game);
    // Install and Uninstall raise this to true when they have work to do; their nothing-to-do
    // returns leave it as it is here.
    o.changed = o.mail_created && !o.dry_run;

    planets_.LoadPlanetTable(game_);
    const std::int32_t count = planets_.PlanetCount();
    // A planet asked for by number is refused when out of range, but the memo's is moved to the
    // nearest valid one: with 9 planets, --planet 12 is a usage error while a remembered 12
    // becomes 9.
    if (line_.planet && (*line_.planet < 1 || *line_.planet > count)) {
      Refused(o, kExitUsage, "usage",
              "planet " + std::to_string(*line_.planet) + " is not one of the game's (1 to " +
                  std::to_string(count) + ")");
      return;
    }
    // As the dialogue offers it: the memo's planet (else 2), brought into range.
    o.planet =
        line_.planet ? *line_.planet : platform::ClampRange(memo ? memo->planet : 2, 1, count);
    o.planet_name = PlainName(planets_.PlanetName(o.planet), charset_);
    o.deleted = planets_.PlanetDeleted(o.planet);
    o.list = HostOf(dos_, ListName(game_, o.planet, ".DAT"));
    if (o.install) {
      Install();
    } else {
      Uninstall();
    }
  }

  void Install() {
    Outcome& o = outcome_;
    if (o.deleted)
      o.warnings.push_back(PlanetText(o) +
                           " is deleted in the game: no one will be able to use the module there");
    // The planet's own record is needed for the slots the game counts as taken, which
    // AddModuleLineTo weighs along with the lines in the list.
    planets_.ReadPlanetRecord(game_, o.planet);
    const int slots = TakenSlots(planets_.ChosenRecord());
    const ListCheck check = AddModuleLineTo(steps_, game_, o.planet, slots, home_, !o.dry_run);
    // In a dry run kAppended means the line would have been added. The other two results return at
    // once, so neither the line warnings nor the memo below are reached.
    switch (check.result) {
      case kAlreadyInstalled:
        o.word = "already-installed";
        o.summary = "already installed on " + PlanetText(o) + " in " + o.list + ": nothing to do";
        return;
      case kLimitReached:
        Refused(o, kExitGameRefused, "full",
                PlanetText(o) + " has eight modules already (" +
                    Counted(check.lines, "line", "lines") + " in its list, " +
                    Counted(slots, "module slot", "module slots") + " taken by the game)");
        return;
      case kAppended: break;
    }
    for (std::string& w : ModuleLineWarnings(dos_, home_, emulated_))
      o.warnings.push_back(std::move(w));
    // Comes after the line is in the list, so the memo takes on this game and planet only when the
    // install went through.
    if (!o.dry_run) WriteMemoIn(steps_, home_, {game_, o.planet});
    o.changed = true;
    if (o.dry_run) {
      o.word = "would-install";
      o.summary =
          "would install on " + PlanetText(o) + " in " + o.list + " (dry run: nothing changed)";
    } else {
      o.word = "installed";
      o.summary = "installed on " + PlanetText(o) + " in " + o.list;
    }
  }

  void Uninstall() {
    Outcome& o = outcome_;
    // The last argument says whether to write; a dry run still gets the count of lines and whether
    // the list would be erased, and words its summary from them.
    const Removal r = RemoveModuleLines(steps_, game_, o.planet, !o.dry_run);
    if (r.removed == 0) {
      o.word = "not-installed";
      o.summary = "not installed on " + PlanetText(o) + (r.list_exists ? "" : " (it has no list)") +
                  ": nothing to do";
      return;
    }
    o.changed = true;
    o.lines_removed = r.removed;
    o.list_removed = r.erased;
    const std::string what = Counted(r.removed, "line", "lines");
    if (o.dry_run) {
      o.word = "would-uninstall";
      o.summary = "would take " + what + " off " + PlanetText(o) + " out of " + o.list +
                  (r.erased ? ", which would then be removed" : "") + " (dry run: nothing changed)";
    } else {
      o.word = "uninstalled";
      o.summary = "uninstalled from " + PlanetText(o) + ": " + what + " taken out of " + o.list +
                  (r.erased ? ", which held nothing else and is removed" : "");
    }
  }

  void Failed(const platform::ProgramEnd& end) {
    Outcome& o = outcome_;
    Diagnosed d = Diagnose(end, place_, dos_, share_);
    // With no text from Diagnose, the rows of the unseen screen serve instead: they are joined by
    // blanks into the reason, and each becomes a line of its own for stderr.
    if (d.text.empty()) {
      // An end the screen explained (a program directory too long, say): its words.
      for (const std::string& row : ScreenRows(run_.con.Model())) {
        d.reason += (d.reason.empty() ? "" : " ") + row;
        d.text += "duskcfg: " + row + "\n";
      }
    }
    o.code = ExitCodeFor(d.cause);
    // The word follows from the exit code just set, so a new code in ExitCodeFor would read as
    // "refused" until it is given a word here.
    o.word = o.code == kExitHeld ? "held" : o.code == kExitGameRefused ? "damaged" : "refused";
    o.summary = Action(o) + " failed: " + (d.doing.empty() ? d.reason : d.doing + ": " + d.reason);
    o.dos_code = end.failure;
    o.dos_path = end.record.name;
    // Moved last, since the lines above still read d.
    o.error = std::move(d);
  }

  bool emulated_;
  platform::Dos& dos_;
  // Held by reference, as share_ is, so both must outlive this object.
  const CommandLine& line_;
  platform::Charset charset_;
  const platform::dos::EmulatorSettings& share_;
  QuietRun run_;
  // Refers into run_, as planets_ does. Members are initialized in the order of declaration, so
  // run_ has to stay above both.
  Steps& steps_ = run_.steps;
  PlanetFile& planets_ = run_.planets;
  Str255 home_;
  Str255 game_;
  RunPlace place_;
  Outcome outcome_;
};

}  // namespace

// The switch has no default, so a compiler can point out a new Cause that is not handled; kHost
// leaves it for the return below.
int ExitCodeFor(Cause cause) {
  switch (cause) {
    case Cause::kHeld: return kExitHeld;
    case Cause::kGame: return kExitGameRefused;
    case Cause::kHost: break;
  }
  return kExitHostRefused;
}

CommandOutput RunCommand(platform::Dos& dos, platform::IoStatus& io, const CommandLine& command,
                         platform::Charset charset, const platform::dos::EmulatorSettings& share,
                         bool emulated) {
  CommandOutput output;
  // A dry run writes nothing, whatever its steps meet: only reading opens pass.
  if (command.dry_run &&
      !dos.SetClaimHook(ReadOnlyClaims(platform::dos::MakeEmulatorHook(share)))) {
    // Without the read-only hook the run stops before a Command exists: stdout stays empty, with
    // --json too, and only stderr tells why.
    output.code = kExitHostRefused;
    output.err = "duskcfg: the game's files could not be read without writing\n";
    return output;
  }
  // The whole command is one operation: its directories are found once.
  const platform::DosOperation operation(dos.Names());
  // Built after the dry run's hook is in place, so that it covers the opens made on the way.
  Command run(dos, io, command, charset, share, emulated);
  const Outcome o = run.Run();
  output.code = o.code;
  output.out = command.json ? Json(o) : o.summary + "\n";
  // With --json the warnings appear twice, in the object on stdout and here on stderr, ahead of
  // the error's own text.
  for (const std::string& w : o.warnings) output.err += "duskcfg: warning: " + w + ".\n";
  if (o.error) output.err += o.error->text;
  return output;
}

}  // namespace app
