#include "app/list_removal.h"

#include <new>
#include <string_view>

#include "app/leftovers.h"
#include "app/module_list.h"
#include "dosbase/io_codes.h"
#include "policy/scratch_file.h"

namespace app {

namespace {

using platform::io_codes::kAccessDenied;
using platform::io_codes::kFileExists;
using platform::io_codes::kFileNotFound;
using platform::io_codes::kPathNotFound;

// How often a list that keeps changing under the copy is copied before giving up.
constexpr int kCopyRounds = 5;

// One round of the uninstall: the list copied without the module's lines, then the copy put
// in its place (or the list erased, or left as it was); false when the list changed
// meanwhile and nothing was done. Failures end the program with their report.
// `list` is the list, open.
bool RewriteList(Steps& steps, ListReader& list, const Str255& list_name, const Str255& copy_name,
                 int& removed, bool& erased) {
  platform::Dos& dos = steps.dos;
  // What was read is what the replace below must still find: hashed as it is read, so the
  // list is read once for both.
  list.HashAsRead();
  platform::dos::Fingerprint read, now;
  // The copy is a file made new here: nothing another user put under its name is written.
  // A killed run's copy was swept once the update lock was ours: one still there is held,
  // or no file of ours.
  const platform::DosReply made = dos.CreateScratchHandle(copy_name.view());
  if (made.error != 0)
    steps.Require(made.error == kFileExists ? kAccessDenied : made.error, copy_name);
  // Declared first, so that the copy is closed before it is erased.
  policy::ScratchFile scratch(dos.Names(), steps.io, copy_name);
  ListCopy copy(dos, static_cast<std::uint16_t>(made.value));
  const auto drop_copy = [&] {
    scratch.Commit();
    dos.Names().Erase(copy_name.view());
    steps.rt.Check(copy_name.view());
  };
  int lines = 0;
  removed = 0;
  try {
    do {
      ++lines;
      bool ours = false;
      steps.Require(list.NextLine(ours), list_name);
      if (ours) {
        ++removed;
      } else if (list.CharsRead() > 0) {  // an empty list stays empty
        // Piece by piece: a line of any length goes over whole without being held in memory.
        const std::uint16_t read_error =
            list.CopyLine([&](std::string_view piece) { copy.Put(piece); });
        copy.Put("\r\n");
        steps.Require(copy.Error(), copy_name);
        steps.Require(read_error, list_name);
      }
    } while (!list.AtEnd());
    // A read that failed at the end must not pass for the list's end: lines would be lost.
    steps.Require(list.Error(), list_name);
    steps.Require(dos.Fingerprint(list.Handle(), list.Hash(), read), list_name);
    // A text that ran to the file's end was copied whole: bytes past it were appended since
    // the last read, and are in the fingerprint but not in the copy.
    const bool grew = !list.AtCtrlZ() && read.size != list.CharsRead();
    // Nothing of ours in it: the list stays as it is, not rewritten, unless it changed while
    // it was read (then perhaps to hold our line). A replace asks the same itself.
    if (removed == 0) steps.Require(dos.Fingerprint(list.Handle(), now), list_name);
    steps.Require(list.Close(), list_name);
    steps.Require(copy.Close(), copy_name);
    if (grew) {
      drop_copy();
      return false;
    }
    if (removed == 0) {
      drop_copy();
      return now == read;
    }
    // Every line was ours: the planet is left without a list. Otherwise one step, so that at
    // no moment is the planet without its list. Either only while the list is still what was
    // copied, and no program has it open; one that holds it is waited for, and then said.
    const bool erase = removed == lines;
    erased = erase;
    const std::uint16_t code = steps.WhileHeld(list_name, [&] {
      return erase ? dos.Names().EraseUnchanged(list_name.view(), read)
                   : dos.Names().ReplaceUnchanged(copy_name.view(), list_name.view(), read);
    });
    if (code == platform::Dos::kChangedMeanwhile) {
      drop_copy();
      return false;
    }
    steps.Require(code, list_name);
    if (erase) {
      drop_copy();
    } else {
      scratch.Commit();  // it is the list now
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Out of memory is the run-time error 203; the copy goes, as on any failure.
    steps.Require(kHeapOverflow, list_name);
  }
  return false;
}

// What a rewrite would do, read from the open `list` without writing anything.
Removal CountModuleLines(Steps& steps, ListReader& list, const Str255& list_name) {
  Removal r;
  int lines = 0;
  try {
    do {
      ++lines;
      bool ours = false;
      steps.Require(list.NextLine(ours), list_name);
      if (ours) ++r.removed;
    } while (!list.AtEnd());
  } catch (const std::bad_alloc&) {
    steps.Require(kHeapOverflow, list_name);
  }
  steps.Require(list.Error(), list_name);
  steps.Require(list.Close(), list_name);
  r.erased = r.removed > 0 && r.removed == lines;
  return r;
}

}  // namespace

Removal RemoveModuleLines(Steps& steps, const Str255& game_dir, std::int32_t planet, bool write) {
  const Str255 list_name = ListName(game_dir, planet, ".DAT");
  const Str255 copy_name = ListName(game_dir, planet, ".BAK");
  // From the copy to the replace no other run of ours changes the game's lists.
  platform::dos::UpdateLock update;
  steps.Require(steps.dos.Names().LockForUpdate(list_name.view(), update, kUpdateWaitMs),
                list_name);
  if (write) RemoveListCopies(steps.dos, steps.io, game_dir);
  Removal r;
  // Another program (one that takes no locks) changed the list while it was copied: copied
  // again, so that its line is not lost.
  for (int round = 1;; ++round) {
    ListReader list(steps.dos);
    const std::uint16_t opened =
        steps.WhileHeld(list_name, [&] { return list.Open(list_name.view()); });
    // No list is one the open does not find; a list that is there but held by the game (or
    // refused) is not "no list", and its refusal is reported.
    if (round == 1 && opened != 0 &&
        (opened == kFileNotFound || opened == kPathNotFound ||
         steps.dos.Names().KindOf(list_name.view(), platform::LinkRule::kRefuse) ==
             platform::FileKind::kAbsent)) {
      Removal none;
      none.list_exists = false;
      return none;
    }
    steps.Require(opened, list_name);
    if (!write) return CountModuleLines(steps, list, list_name);
    if (RewriteList(steps, list, list_name, copy_name, r.removed, r.erased)) return r;
    if (round == kCopyRounds) steps.Require(kAccessDenied, list_name);
  }
}

}  // namespace app
