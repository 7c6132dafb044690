#include "app/planet_list.h"

#include <memory>
#include <string>
#include <vector>

#include "app/checked_steps.h"
#include "app/commands.h"
#include "app/diagnosis.h"
#include "app/game_dir_check.h"
#include "app/host_terms.h"
#include "app/json_text.h"
#include "app/memo_file.h"
#include "app/module_list.h"
#include "app/planet_table.h"
#include "app/quiet_run.h"
#include "base/program_end.h"
#include "console/console.h"
#include "console/screen_text.h"
#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"
#include "emulators/emulator_hook.h"
#include "policy/error_text.h"
#include "policy/held_wait.h"
#include "share/share_mode.h"

namespace app {

namespace {

using namespace platform::io_codes;

// The pass over ORBITS.DAT waits this long for a program that denies reading it, as the
// retry watch does.
constexpr int kPlanetFileWaitMs = policy::kPassWaitHundredths * 10;
constexpr int kRetryPauseMs = 10;

// What the list found of one planet.
struct PlanetSeen {
  int number = 0;
  std::string name;
  bool deleted = false;
  std::string list;  // host path
  bool carries = false;
  int lines = 0;
  int slots = 0;
  std::optional<Diagnosed> unreadable;  // why its list could not be read
};

// The planet's list read as the dialogues read it, waiting while it is held.
void ReadList(Steps& steps, const Str255& list_name, PlanetSeen& planet) {
  ListReader list(steps.dos);
  std::uint16_t code = steps.WhileHeld(list_name, [&] { return list.Open(list_name.view()); });
  if (code == kFileNotFound || code == kPathNotFound) return;
  if (code == 0) {
    do {
      bool ours = false;
      code = list.NextLine(ours);
      planet.carries = planet.carries || ours;
      if (list.CharsRead() > 0) ++planet.lines;
    } while (code == 0 && !list.AtEnd());
    if (code == 0) code = list.Error();
    list.Close();
  }
  if (code == 0) return;
  planet.carries = false;
  // Said as the dialogue's failure to read it would be.
  const platform::ProgramEnd end{code, 0, platform::ProgramEnd::Kind::kRuntimeError, code,
                                 platform::FailureRecord{{}, std::string(list_name.view()), 0}};
  RunPlace place;
  place.known = true;
  planet.unreadable = Diagnose(end, place, steps.dos, platform::dos::EmulatorSettings{});
}

std::string FailedJson(const std::string& why, int code) {
  JsonObject j;
  j.Add("action", "list").Add("outcome", code == kExitHeld ? "held" : "refused");
  j.Add("exit_code", code).Add("message", why);
  return j.Text() + "\n";
}

void Report(const std::vector<PlanetSeen>& seen, int planet_count, const std::string& game,
            bool json, ListOutcome& result) {
  int carrying = 0;
  bool held = false;
  std::vector<std::string> planets, unreadable;
  for (const PlanetSeen& p : seen) {
    if (p.unreadable) {
      held = held || p.unreadable->cause == Cause::kHeld;
      result.err += "duskcfg: planet " + std::to_string(p.number) + "'s list " + p.list +
                    " could not be read: " + p.unreadable->reason + ".\n";
      result.err += "duskcfg: " + p.unreadable->advice + ".\n";
      JsonObject u;
      u.Add("number", p.number).Add("list", p.list).Add("reason", p.unreadable->reason);
      if (p.unreadable->holder.empty()) {
        u.AddNull("holder");
      } else {
        u.Add("holder", p.unreadable->holder);
      }
      unreadable.push_back(u.Text());
    }
    JsonObject j;
    j.Add("number", p.number).Add("name", p.name).Add("deleted", p.deleted);
    j.Add("list", p.list);
    if (p.unreadable) {
      j.AddNull("carries").AddNull("lines");
    } else {
      j.Add("carries", p.carries).Add("lines", p.lines);
    }
    j.Add("slots", p.slots);
    planets.push_back(j.Text());
    if (!p.carries) continue;
    ++carrying;
    result.out += "planet " + std::to_string(p.number) + ": " + p.name +
                  (p.deleted ? " (deleted)" : "") + "; " + Counted(p.lines, "line", "lines") +
                  " in its list, " + Counted(p.slots, "module slot", "module slots") +
                  " taken by the game\n";
  }
  std::string count =
      (carrying == 0 ? std::string("No planet") : Counted(carrying, "planet", "planets")) + " of " +
      std::to_string(planet_count) + (carrying <= 1 ? " carries" : " carry") + " Dusk's Satellite";
  if (!unreadable.empty())
    count += ", as far as its lists could be read (" +
             Counted(static_cast<int>(unreadable.size()), "list", "lists") + " could not be)";
  result.out += count + ".\n";
  if (!unreadable.empty()) result.code = held ? kExitHeld : kExitHostRefused;
  if (!json) return;
  JsonObject j;
  j.Add("action", "list").Add("game", game).Add("planet_count", planet_count);
  j.Add("carrying", carrying).AddRaw("planets", JsonArray(planets));
  j.AddRaw("unreadable", JsonArray(unreadable));
  j.Add("outcome", unreadable.empty() ? "listed" : held ? "held" : "refused");
  j.Add("exit_code", result.code).Add("message", count);
  result.out = j.Text() + "\n";
}

}  // namespace

ListOutcome ListInstalls(platform::Dos& dos, platform::IoStatus& io, const std::string& game_dir,
                         platform::Charset charset, const platform::dos::EmulatorSettings& share,
                         bool json) {
  ListOutcome result;
  auto fail = [&](const std::string& why, int code) {
    result.code = code;
    result.out.clear();
    result.err += "duskcfg: " + why + "\n";
    if (json) result.out = FailedJson(why, code);
    return result;
  };
  if (!dos.SetClaimHook(ReadOnlyClaims(platform::dos::MakeEmulatorHook(share))))
    return fail("the game's files could not be read without writing", kExitHostRefused);
  // The whole list is one operation: its directories are found once.
  const platform::DosOperation operation(dos.Names());

  QuietRun run(dos, io);
  Steps& steps = run.steps;
  PlanetFile& planet_file = run.planets;
  Str255 game;
  try {
    planet_file.TakeBuffers();
    bool from_memo = false;
    if (game_dir.empty()) {
      const Str255 home = FindHomeDir(run.rt, dos, {});
      const std::optional<Memo> memo = ReadMemoAtStart(steps, home, false);
      game = memo ? memo->dir : home;
      from_memo = game != home;
    } else {
      // A longer name would be cut, and a cut name is another directory.
      if (GameDirTooLong(game_dir))
        return fail("the game directory's name is longer than " + std::to_string(kMaxGameDir) +
                        " characters",
                    kExitUsage);
      Str255 dir(game_dir);
      if (game_dir.back() != '\\' && game_dir.back() != '/') dir += '\\';
      game = dir;
    }

    // ORBITS.DAT as the pass opens it, waited for as the pass waits; a file the pass could
    // only halt on is refused here, before it starts.
    const Str255 planets = game + "ORBITS.DAT";
    share::SetShareMode(dos, share::ShareReadDenyNone);
    platform::DosReply r{};
    for (int waited = 0;; waited += kRetryPauseMs) {
      r = dos.OpenHandle(planets.view(), dos.OpenMode());
      if (r.error != kAccessDenied || waited >= kPlanetFileWaitMs) break;
      run.con.DelayMs(kRetryPauseMs);
    }
    if (r.error == kFileNotFound || r.error == kPathNotFound || r.error == kInvalidDrive) {
      std::string why = "there is no ORBITS.DAT in " + HostOf(dos, game);
      if (game_dir.empty())
        why += from_memo ? ", the game directory the memo file names"
                         : " (no memo file names a game yet: give the game's directory, "
                           "duskcfg --list GAMEDIR)";
      return fail(why, kExitGameRefused);
    }
    if (r.error != 0)
      return fail("ORBITS.DAT in " + HostOf(dos, game) +
                      " cannot be read: " + std::string(policy::ErrorText(r.error).view()),
                  r.error == kAccessDenied ? kExitHeld : kExitHostRefused);
    const auto handle = static_cast<std::uint16_t>(r.value);
    // Its size in full: a DOS position stops at 4 GiB, and a file past it is not empty.
    std::uint64_t size = 0;
    const std::uint16_t sized = dos.SizeOf(handle, size);
    dos.CloseHandle(handle);
    if (sized != 0 || size == 0 || size % kRecordSize != 0)
      return fail(HostOf(dos, planets) + " is damaged: " + std::to_string(size) +
                      " bytes, not a whole number of planet records",
                  kExitGameRefused);

    planet_file.LoadPlanetTable(game);
    const int count = std::min(planet_file.PlanetCount(), kTableSize);
    std::vector<PlanetSeen> seen;
    for (int p = 1; p <= count; ++p) {
      PlanetSeen planet;
      planet.number = p;
      planet.name = PlainName(planet_file.PlanetName(p), charset);
      planet.deleted = planet_file.PlanetDeleted(p);
      const Str255 list_name = ListName(game, p, ".DAT");
      planet.list = HostOf(dos, list_name);
      ReadList(steps, list_name, planet);
      // The record only where it is asked for: each read may wait for the game.
      if (json || planet.carries) {
        planet_file.ReadPlanetRecord(game, p);
        planet.slots = TakenSlots(planet_file.ChosenRecord());
      }
      seen.push_back(std::move(planet));
    }
    Report(seen, planet_file.PlanetCount(), HostOf(dos, game), json, result);
    return result;
  } catch (const platform::ProgramEnd& end) {
    // A run-time error or a halt on the way: what the dialogue would have shown, and why.
    RunPlace place;
    place.game_dir = std::string(game.view());
    place.known = true;
    const Diagnosed d = Diagnose(end, place, dos, share);
    std::string why = d.text;
    if (why.empty()) {
      // An end the screen explained (a program directory too long, say): its words.
      for (const std::string& row : ScreenRows(run.con.Model())) why += "duskcfg: " + row + "\n";
    }
    result.code = ExitCodeFor(d.cause);
    result.out.clear();
    result.err += why;
    if (json) result.out = FailedJson(why, result.code);
    return result;
  }
}

}  // namespace app
