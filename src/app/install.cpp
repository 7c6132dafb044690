// The install dialogue: the offer, the planet prompt, and the module's line in the list.

#include <cstdint>

#include "app/installer.h"
#include "app/list_install.h"
#include "base/number_text.h"
#include "input/hot_key.h"
#include "screen/pause_prompt.h"

namespace app {

// Clamps whatever the field returns to 0 through the planet count: with 30 planets, 99 becomes 30.
// A 0 survives the clamp, and InstallModule takes it as the abort the prompt offers.
void Installer::AskPlanet() {
  Str255 prompt = "`\\  `9Which planet `!#`9 my friend? (`!1 to ";
  prompt += platform::GroupedNumber(planets_.PlanetCount()).view();
  prompt += ", 0 to abort`9) : `%";
  out_.WriteCoded(prompt);
  const std::int32_t n = fields_.EditNumber(0, 0, 2, 1, 15, current_planet_);
  current_planet_ = platform::ClampRange(n, 0, planets_.PlanetCount());
  out_.WriteCodedLine("");
}

// Reads the planet's record before counting its slots, since current_planet_ may have changed
// since the last read. The write flag is true, so kAppended means the line is in the list; both
// refusals are shown and paused on here, and the caller only decides where to go next.
AddResult Installer::AddModuleLine() {
  planets_.ReadPlanetRecord(game_dir_, current_planet_);
  const int slots = TakenSlots(planets_.ChosenRecord());
  const ListCheck check =
      AddModuleLineTo(steps_, game_dir_, current_planet_, slots, home_dir_, true);
  if (check.result == kAlreadyInstalled) {
    out_.WriteCodedLine(
        "`\\  `bERROR`%: An IGM with this name is already installed on this planet.`\\");
    screen::PauseMore(out_);
  } else if (check.result == kLimitReached) {
    out_.WriteCodedLine("`\\  `4One small problem.  `9You already have eight IGM's on");
    out_.WriteCodedLine("  this planet.  You'll have to pick another.`\\");
    screen::PauseMore(out_);
  }
  return check.result;
}

void Installer::ShowOffer() {
  Str255 offer = "`\\  `9Install to planet #`%";
  offer += platform::GroupedNumber(current_planet_).view();
  offer += "`9?  (`!";
  offer += planets_.PlanetName(current_planet_).view();
  offer += "`9)";
  out_.WriteCodedLine(offer);
  // A deleted planet is only warned about; Y still installs to it.
  if (planets_.PlanetDeleted(current_planet_)) {
    out_.WriteCodedLine(
        "`\\  `bWARNING: `9This planet is currently deleted, no one will be able to use");
    out_.WriteCodedLine("  the IGM!  You better choose (`!D`9)ifferent planet.");
  }
  out_.WriteCodedLine("`\\  `9(`!Y`9)es!`\\  (`!D`9)ifferent Planet!`\\  (`!N`9)evermind");
  out_.WriteCoded("`\\  `9Your choice.  [`!Y`9] `%: ");
}

// Needs the game directory and its planet table first, because the clamp and the offer both use
// the loaded planets. Each pass offers current_planet_: an append leaves the loop, a duplicate or
// N ends the dialogue, and D or a full planet leads to the prompt, whose answer the next pass
// offers.
void Installer::InstallModule() {
  if (!CheckGameDir()) return;
  LoadPlanetTable();
  // An aborted choice (0), or a memo's planet the file no longer has, is offered in range.
  current_planet_ = platform::ClampRange(current_planet_, 1, planets_.PlanetCount());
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
  // Reached only after an append, so a refused or abandoned choice returns without writing the
  // memo here or setting installed_.
  WriteMemo({game_dir_, current_planet_});
  installed_ = true;
  out_.WriteCodedLine("`\\  `%WORLD INSTALLED.");
  Str255 done = "`\\  `9To try this IGM, play Orbits: VORN and go to planet #`%";
  done += platform::GroupedNumber(current_planet_).view();
  done += "`9.`\\  You should see a new option.`\\";
  out_.WriteCodedLine(done);
  screen::PauseMore(out_);
}

}  // namespace app
