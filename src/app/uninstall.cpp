// The uninstall dialogue: the planet's list rewritten without the module's lines, through a
// copy that replaces the list in one step.

#include <algorithm>
#include <new>
#include <string>

#include "app/installer.h"
#include "app/leftovers.h"
#include "app/module_list.h"
#include "base/number_text.h"
#include "dos/io_codes.h"
#include "policy/scratch_file.h"
#include "screen/pause_prompt.h"

namespace app {

namespace {

using platform::io_codes::kAccessDenied;
using platform::io_codes::kFileExists;

// How often a list that keeps changing under the copy is copied before giving up.
constexpr int kCopyRounds = 5;

}  // namespace

bool Installer::RewriteList(const Str255& list_name, const Str255& copy_name, int& removed) {
  ListReader list(dos_);
  Require(WhileHeld(list_name, [&] { return list.Open(list_name.view()); }), list_name);
  // What was read is what the replace below must still find: hashed as it is read, so the
  // list is read once for both.
  list.HashAsRead();
  platform::dos::Fingerprint read, now;
  // The copy is a file made new here: nothing another user put under its name is written.
  // A killed run's copy was swept once the update lock was ours: one still there is held,
  // or no file of ours.
  const platform::DosReply made = dos_.CreateScratchHandle(copy_name.view());
  if (made.error != 0) Require(made.error == kFileExists ? kAccessDenied : made.error, copy_name);
  // Declared first, so that the copy is closed before it is erased.
  policy::ScratchFile scratch(dos_, io_, copy_name);
  ListCopy copy(dos_, static_cast<std::uint16_t>(made.value));
  const auto drop_copy = [&] {
    scratch.Commit();
    dos_.Erase(copy_name.view());
    rt_.Check(copy_name.view());
  };
  int lines = 0;
  removed = 0;
  try {
    do {
      ++lines;
      bool ours = false;
      Require(list.NextLine(ours), list_name);
      if (ours) {
        ++removed;
      } else if (list.CharsRead() > 0) {  // an empty list stays empty
        // Piece by piece: a line of any length goes over whole without being held in memory.
        const std::uint16_t read_error =
            list.CopyLine([&](std::string_view piece) { copy.Put(piece); });
        copy.Put("\r\n");
        Require(copy.Error(), copy_name);
        Require(read_error, list_name);
      }
    } while (!list.AtEnd());
    // A read that failed at the end must not pass for the list's end: lines would be lost.
    Require(list.Error(), list_name);
    Require(dos_.Fingerprint(list.Handle(), list.Hash(), read), list_name);
    // Nothing of ours in it: the list stays as it is, not rewritten, unless it changed while
    // it was read (then perhaps to hold our line). A replace asks the same itself.
    if (removed == 0) Require(dos_.Fingerprint(list.Handle(), now), list_name);
    Require(list.Close(), list_name);
    Require(copy.Close(), copy_name);
    if (removed == 0) {
      drop_copy();
      return now == read;
    }
    // Every line was ours: the planet is left without a list. Otherwise one step, so that at
    // no moment is the planet without its list. Either only while the list is still what was
    // copied, and no program has it open; one that holds it is waited for, and then said.
    const bool erase = removed == lines;
    const std::uint16_t code = WhileHeld(list_name, [&] {
      return erase ? dos_.EraseUnchanged(list_name.view(), read)
                   : dos_.ReplaceUnchanged(copy_name.view(), list_name.view(), read);
    });
    if (code == platform::Dos::kChangedMeanwhile) {
      drop_copy();
      return false;
    }
    Require(code, list_name);
    if (erase) {
      drop_copy();
    } else {
      scratch.Commit();  // it is the list now
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Out of memory is the run-time error 203; the copy goes, as on any failure.
    Require(kHeapOverflow, list_name);
  }
  return false;
}

void Installer::UninstallModule() {
  out_.WriteCoded("`4Uninstalling this IGM.");
  if (!CheckGameDir()) return;
  LoadPlanetTable();
  current_planet_ = platform::ClampRange(current_planet_, 1, planet_count_);
  out_.WriteCodedLine("`\\  `9Which planet do you want to take this IGM off of?  Hit ENTER for");
  Str255 last = "  the last planet installed on.  (`!";
  last += PlanetName(current_planet_).view();
  last += "`9)";
  out_.WriteCodedLine(last);
  AskPlanet();
  if (current_planet_ == 0) return;
  const Str255 list_name = ListName(current_planet_, ".DAT");
  const Str255 copy_name = ListName(current_planet_, ".BAK");
  out_.WriteCodedLine("");
  // From the copy to the replace no other run of ours changes the game's lists.
  platform::dos::UpdateLock update;
  Require(dos_.LockForUpdate(list_name.view(), update, kUpdateWaitMs), list_name);
  RemoveListCopies(dos_, io_, game_dir_);
  // A list that is there but held by the game is not "no list": the open below reports it.
  if (dos_.KindOf(list_name.view(), platform::LinkRule::kRefuse) == platform::FileKind::kAbsent) {
    out_.WriteCodedLine("  `bERROR: `%There are no IGM's installed on that planet.`\\");
    screen::PauseMore(out_);
    return;
  }
  int removed = 0;
  // Another program (one that takes no locks) changed the list while it was copied: copied
  // again, so that its line is not lost.
  for (int round = 1; !RewriteList(list_name, copy_name, removed); ++round) {
    if (round == kCopyRounds) Require(kAccessDenied, list_name);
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
