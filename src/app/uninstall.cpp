// The uninstall dialogue: the planet's list rewritten without the module's lines, through a
// copy that replaces the list in one step.

#include <algorithm>
#include <new>
#include <string>

#include "app/installer.h"
#include "app/module_list.h"
#include "base/number_text.h"
#include "dos/io_codes.h"
#include "screen/pause_prompt.h"

namespace app {

namespace {

using platform::io_codes::kAccessDenied;
using platform::io_codes::kFileExists;

// How often a list that keeps changing under the copy is copied before giving up.
constexpr int kCopyRounds = 5;

}  // namespace

void Installer::RemoveLeftover(const Str255& name) {
  // No run of ours is using it while we hold the game's update lock: a run that was killed
  // left it. Erased unless someone has it open; a link there stays, and is refused later.
  if (dos_.KindOf(name.view(), platform::LinkRule::kRefuse) == platform::FileKind::kRegular) {
    const std::uint16_t earlier = io_.Take();
    dos_.Erase(name.view());
    io_.Take();
    Pend(earlier);
  }
}

bool Installer::RewriteList(const Str255& list_name, const Str255& copy_name, int& removed) {
  ListReader list(dos_);
  Pend(WhileHeld(list_name, [&] { return list.Open(list_name.view()); }));
  rt_.Check(list_name.view());
  platform::dos::Fingerprint before, after;
  Pend(dos_.Fingerprint(list.Handle(), before));
  rt_.Check(list_name.view());
  // The copy is a file made new here: nothing another user put under its name is written.
  platform::DosReply made = dos_.CreateScratchHandle(copy_name.view());
  if (made.error == kFileExists) {
    RemoveLeftover(copy_name);
    made = dos_.CreateScratchHandle(copy_name.view());
  }
  if (made.error != 0) {
    Pend(made.error == kFileExists ? kAccessDenied : made.error);
    rt_.Check(copy_name.view());
  }
  ListCopy copy(dos_, static_cast<std::uint16_t>(made.value));
  // A failure closes the copy and erases it before the report: no half-written copy stays.
  const auto check = [&](const Str255& location) {
    const std::uint16_t code = io_.Take();
    if (code == 0) return;
    copy.Close();
    io_.Clear();
    dos_.Erase(copy_name);
    io_.Clear();
    rt_.RuntimeError(code, location.view());
  };
  int lines = 0;
  removed = 0;
  try {
    do {
      ++lines;
      bool ours = false;
      Pend(list.NextLine(ours));
      check(list_name);
      if (ours) {
        ++removed;
      } else if (list.CharsRead() > 0) {  // an empty list stays empty
        // Piece by piece: a line of any length goes over whole without being held in memory.
        const std::uint16_t read_error =
            list.CopyLine([&](std::string_view piece) { copy.Put(piece); });
        copy.Put("\r\n");
        Pend(copy.Error());
        check(copy_name);
        Pend(read_error);
        check(list_name);
      }
    } while (!list.AtEnd());
    // A read that failed at the end must not pass for the list's end: lines would be lost.
    Pend(list.Error());
    check(list_name);
    Pend(dos_.Fingerprint(list.Handle(), after));
    check(list_name);
    Pend(list.Close());
    check(list_name);
    Pend(copy.Close());
    check(copy_name);
    const auto drop_copy = [&] {
      dos_.Erase(copy_name.view());
      rt_.Check(copy_name.view());
    };
    if (after != before) {
      drop_copy();
      return false;
    }
    // Nothing of ours in it: the list stays as it is, not rewritten.
    if (removed == 0) {
      drop_copy();
      return true;
    }
    // Every line was ours: the planet is left without a list. Otherwise one step, so that at
    // no moment is the planet without its list. Either only while the list is still what was
    // copied, and no program has it open; one that holds it is waited for, and then said.
    const bool erase = removed == lines;
    const std::uint16_t code = WhileHeld(list_name, [&] {
      return erase ? dos_.EraseUnchanged(list_name.view(), before)
                   : dos_.ReplaceUnchanged(copy_name.view(), list_name.view(), before);
    });
    if (code == platform::Dos::kChangedMeanwhile) {
      drop_copy();
      return false;
    }
    Pend(code);
    if (io_.Pending() != 0) {
      const std::uint16_t failed = io_.Take();
      dos_.Erase(copy_name.view());
      io_.Clear();
      rt_.RuntimeError(failed, list_name.view());
    }
    if (erase) drop_copy();
    return true;
  } catch (const std::bad_alloc&) {
    // Out of memory is the run-time error 203; the copy goes first, as on any failure.
    io_.Fail(kHeapOverflow);
    check(list_name);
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
  Pend(dos_.LockForUpdate(list_name.view(), update, kUpdateWaitMs));
  rt_.Check(list_name.view());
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
    if (round == kCopyRounds) {
      Pend(kAccessDenied);
      rt_.Check(list_name.view());
    }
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
