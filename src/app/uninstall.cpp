// The uninstall dialogue: the planet prompt, and what became of the module's lines.

#include "app/installer.h"
#include "app/list_removal.h"
#include "base/number_text.h"
#include "screen/pause_prompt.h"

namespace app {

// The planet table is loaded before the prompt, because the clamp and the offered name both come
// from it.
void Installer::UninstallModule() {
  out_.WriteCoded("`4Uninstalling this IGM.");
  if (!CheckGameDir()) return;
  LoadPlanetTable();
  // With 40 planets a remembered 55 becomes 40. With none the low bound wins and gives 1, for
  // which PlanetName returns an empty name.
  current_planet_ = platform::ClampRange(current_planet_, 1, planets_.PlanetCount());
  out_.WriteCodedLine("`\\  `9Which planet do you want to take this IGM off of?  Hit ENTER for");
  Str255 last = "  the last planet installed on.  (`!";
  last += planets_.PlanetName(current_planet_).view();
  last += "`9)";
  out_.WriteCodedLine(last);
  AskPlanet();
  // The clamp left at least 1, so a 0 comes from the prompt; it ends the dialogue before any list
  // is touched.
  if (current_planet_ == 0) return;
  out_.WriteCodedLine("");
  const Removal removal = RemoveModuleLines(steps_, game_dir_, current_planet_, true);
  if (!removal.list_exists) {
    out_.WriteCodedLine("  `bERROR: `%There are no IGM's installed on that planet.`\\");
    screen::PauseMore(out_);
    return;
  }
  // A list may hold several copies, each reported on its own line; 0 means the list exists without
  // the module.
  const int removed = removal.removed;
  // Only now are the lines really gone.
  for (int k = 0; k < removed; ++k)
    out_.WriteCodedLine("  `%** `9Found a copy and removed it `%**");
  if (removed == 0)
    out_.WriteCodedLine("`\\  `bERROR `%: `9Sorry bud, that IGM is not installed on this planet.");
  out_.WriteCodedLine("");
  screen::PauseMore(out_);
}

}  // namespace app
