// The install dialogue: the offer, the planet prompt, and the module's line in the list.

#include <cstdint>
#include <new>
#include <string>

#include "app/installer.h"
#include "app/leftovers.h"
#include "app/module_list.h"
#include "base/ascii.h"
#include "base/number_text.h"
#include "dos/dos_constants.h"
#include "dos/io_codes.h"
#include "input/hot_key.h"
#include "screen/pause_prompt.h"
#include "share/share_mode.h"

namespace app {

namespace {

using platform::io_codes::kAccessDenied;
using platform::io_codes::kFileNotOpen;
constexpr std::uint64_t kLineSeen = 255;

}  // namespace

void Installer::AskPlanet() {
  Str255 prompt = "`\\  `9Which planet `!#`9 my friend? (`!1 to ";
  prompt += platform::GroupedNumber(planet_count_).view();
  prompt += ", 0 to abort`9) : `%";
  out_.WriteCoded(prompt);
  const std::int32_t n = fields_.EditNumber(0, 0, 2, 1, 15, current_planet_);
  current_planet_ = platform::ClampRange(n, 0, planet_count_);
  out_.WriteCodedLine("");
}

AddResult Installer::AddModuleLine() {
  ReadPlanetRecord(current_planet_);
  const int slots = TakenSlots(*chosen_record_);

  const Str255 path = ListName(current_planet_, ".DAT");
  // From the duplicate test to the append no other run of ours writes the game's lists, so
  // two installs on one planet never both find it free.
  platform::dos::UpdateLock update;
  Require(dos_.LockForUpdate(path.view(), update, kUpdateWaitMs), path);
  RemoveListCopies(dos_, io_, game_dir_);
  const std::uint16_t found =
      WhileHeld(path, [&] { return files_.ExistsCode(path, platform::LinkRule::kRefuse); });
  // Still held after the wait (or a link): the list cannot be opened, as its append would
  // find, and nothing is written unseen.
  Require(found == kAccessDenied ? kFileNotOpen : 0, path);
  if (found == 0) {
    // The game reads 255 characters of a line: a name further on is not one it sees.
    ListReader list(dos_, kLineSeen);
    Require(WhileHeld(path, [&] { return list.Open(path.view()); }), path);
    int lines = 0;
    bool ours = false;
    bool early_end = false;
    try {
      do {
        ++lines;
        Require(list.NextLine(ours), path);
      } while (!ours && !list.AtEnd());
    } catch (const std::bad_alloc&) {
      Require(kHeapOverflow, path);
    }
    early_end = !ours && list.AtCtrlZ();
    const std::uint64_t text_end = list.CharsRead();
    Pend(list.Error());
    Require(list.Close(), path);
    if (ours) {
      out_.WriteCodedLine(
          "`\\  `bERROR`%: An IGM with this name is already installed on this planet.`\\");
      screen::PauseMore(out_);
      return kAlreadyInstalled;
    }
    if (slots + lines > 7) {
      out_.WriteCodedLine("`\\  `4One small problem.  `9You already have eight IGM's on");
      out_.WriteCodedLine("  this planet.  You'll have to pick another.`\\");
      screen::PauseMore(out_);
      return kLimitReached;
    }
    // The game's reading stops at the first Ctrl-Z; a line behind it would never be seen.
    if (early_end) CutAfterTextEnd(path, text_end);
    rt_.Check(path.view());
  }
  Str255 line = kModuleName;
  line += "|";
  line += home_dir_.view();
  line += "DUSK.EXE *";
  AppendWhileHeld(line, path);
  // A line that did not reach the disk must not be reported installed.
  rt_.Check(path.view());
  return kAppended;
}

void Installer::ShowOffer() {
  Str255 offer = "`\\  `9Install to planet #`%";
  offer += platform::GroupedNumber(current_planet_).view();
  offer += "`9?  (`!";
  offer += PlanetName(current_planet_).view();
  offer += "`9)";
  out_.WriteCodedLine(offer);
  if (PlanetDeleted(current_planet_)) {
    out_.WriteCodedLine(
        "`\\  `bWARNING: `9This planet is currently deleted, no one will be able to use");
    out_.WriteCodedLine("  the IGM!  You better choose (`!D`9)ifferent planet.");
  }
  out_.WriteCodedLine("`\\  `9(`!Y`9)es!`\\  (`!D`9)ifferent Planet!`\\  (`!N`9)evermind");
  out_.WriteCoded("`\\  `9Your choice.  [`!Y`9] `%: ");
}

void Installer::InstallModule() {
  if (!CheckGameDir()) return;
  LoadPlanetTable();
  // An aborted choice (0), or a memo's planet the file no longer has, is offered in range.
  current_planet_ = platform::ClampRange(current_planet_, 1, planet_count_);
  for (;;) {
    ShowOffer();
    input::AskKey(con_, menu_key_, "YDN");
    out_.WriteCodedLine("");
    if (menu_key_ == 'Y') {
      const AddResult r = AddModuleLine();
      if (r == kAlreadyInstalled) return;
      if (r == kAppended) break;
      menu_key_ = 'D';  // eight already: straight to the planet prompt
    }
    if (menu_key_ == 'N') return;
    AskPlanet();
    if (current_planet_ == 0) return;
  }
  WriteMemo({game_dir_, current_planet_});
  out_.WriteCodedLine("`\\  `%WORLD INSTALLED.");
  Str255 done = "`\\  `9To try this IGM, play Orbits: VORN and go to planet #`%";
  done += platform::GroupedNumber(current_planet_).view();
  done += "`9.`\\  You should see a new option.`\\";
  out_.WriteCodedLine(done);
  screen::PauseMore(out_);
}

}  // namespace app
