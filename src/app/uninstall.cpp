// The uninstall dialogue: the planet's list rewritten without the module's lines, through a
// copy that replaces the list in one step.

#include <new>
#include <string>

#include "app/installer.h"
#include "app/module_list.h"
#include "screen/pause_prompt.h"
#include "support/formatting.h"

namespace app {

void Installer::UninstallModule() {
  out_.WriteCoded("`4Uninstalling this IGM.");
  if (!CheckGameDir()) return;
  LoadPlanetTable();
  current_planet = static_cast<std::int8_t>(support::ClampRange(current_planet, 1, planet_count));
  out_.WriteCodedLine("`\\  `9Which planet do you want to take this IGM off of?  Hit ENTER for");
  Str255 last = "  the last planet installed on.  (`!";
  last += PlanetName(current_planet).view();
  last += "`9)";
  out_.WriteCodedLine(last);
  AskPlanet();
  if (current_planet == 0) return;
  const Str255 list_name = ListName(current_planet, ".DAT");
  const Str255 copy_name = ListName(current_planet, ".BAK");
  out_.WriteCodedLine("");
  // A list that is there but held by the game is not "no list": the open below reports it.
  if (!files_.FileExists(list_name) && !dos_.Resolve(list_name.view()).exists) {
    out_.WriteCodedLine("  `bERROR: `%There are no IGM's installed on that planet.`\\");
    screen::PauseMore(out_);
    return;
  }

  ListReader list(dos_);
  Pend(list.Open(list_name.view()));
  rt_.Check(list_name.view());
  platform::TextFileRecord copy;
  dos_.Assign(copy, copy_name.view());
  dos_.Rewrite(copy);
  CheckCopy(copy, copy_name, copy_name);
  int lines = 0;
  int removed = 0;
  try {
    do {
      ++lines;
      bool ours = false;
      Pend(list.NextLine(ours));
      CheckCopy(copy, copy_name, list_name);
      if (ours) {
        ++removed;
      } else if (list.CharsRead() > 0) {  // an empty list stays empty
        // Piece by piece: a line of any length goes over whole without being held in memory.
        const std::uint16_t read_error =
            list.CopyLine([&](std::string_view piece) { dos_.Write(copy, piece); });
        dos_.WriteLineEnd(copy);
        CheckCopy(copy, copy_name, copy_name);
        Pend(read_error);
        CheckCopy(copy, copy_name, list_name);
      }
    } while (!list.AtEnd());
    // A read that failed at the end must not pass for the list's end: lines would be lost.
    Pend(list.Error());
    CheckCopy(copy, copy_name, list_name);
    dos_.Close(copy);
    CheckCopy(copy, copy_name, copy_name);
    Pend(list.Close());
    CheckCopy(copy, copy_name, list_name);

    if (removed == lines) {
      // Every line was ours: the planet is left without a list. A list the game holds is not
      // erased, and then the module is still installed: said, not hidden.
      dos_.Erase(list_name.view());
      CheckCopy(copy, copy_name, list_name);
      dos_.Erase(copy_name.view());
      rt_.Check(copy_name.view());
    } else {
      // One step: at no moment is the planet without its list.
      dos_.Replace(copy_name.view(), list_name.view());
      CheckCopy(copy, copy_name, list_name);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory is the run-time error 203; the copy goes first, as on any failure.
    io_.Fail(kHeapOverflow);
    CheckCopy(copy, copy_name, list_name);
  }
  // Only now are the lines really gone.
  for (int k = 0; k < removed; ++k)
    out_.WriteCodedLine("  `%** `9Found a copy and removed it `%**");
  if (removed == 0)
    out_.WriteCodedLine("`\\  `bERROR `%: `9Sorry bud, that IGM is not installed on this planet.");
  out_.WriteCodedLine("");
  screen::PauseMore(out_);
}

}  // namespace app
