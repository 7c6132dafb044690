#include "app/list_install.h"

#include <new>

#include "app/leftovers.h"
#include "app/module_list.h"
#include "dosbase/io_codes.h"

namespace app {

namespace {

using platform::io_codes::kAccessDenied;
using platform::io_codes::kFileNotOpen;
constexpr std::uint64_t kLineSeen = 255;

}  // namespace

Str255 ModuleLine(const Str255& home_dir) {
  Str255 line = kModuleName;
  line += "|";
  line += home_dir.view();
  line += "DUSK.EXE *";
  return line;
}

ListCheck AddModuleLineTo(Steps& steps, const Str255& game_dir, std::int32_t planet, int slots,
                          const Str255& home_dir, bool write) {
  ListCheck check;
  platform::Dos& dos = steps.dos;
  const Str255 path = ListName(game_dir, planet, ".DAT");
  // From the duplicate test to the append no other run of ours writes the game's lists, so
  // two installs on one planet never both find it free.
  platform::dos::UpdateLock update;
  steps.Require(dos.Names().LockForUpdate(path.view(), update, kUpdateWaitMs), path);
  if (write) RemoveListCopies(dos, steps.io, game_dir);
  // Asked by the existence test itself, which shares as a program that denies nothing: a
  // list that a game program reads in compatibility mode is refused it, though the
  // reading's own open would pass. Still held after the wait (or a link): the list cannot be
  // opened, as its append would find, and nothing is written unseen.
  const std::uint16_t found = steps.WhileHeld(
      path, [&] { return steps.files.ExistsCode(path, platform::LinkRule::kRefuse); });
  steps.Require(found == kAccessDenied ? kFileNotOpen : 0, path);
  check.list_exists = found == 0;
  if (found == 0) {
    // The game reads 255 characters of a line: a name further on is not one it sees.
    ListReader list(dos, kLineSeen);
    steps.Require(steps.WhileHeld(path, [&] { return list.Open(path.view()); }), path);
    int lines = 0;
    bool ours = false;
    bool early_end = false;
    try {
      do {
        ++lines;
        steps.Require(list.NextLine(ours), path);
      } while (!ours && !list.AtEnd());
    } catch (const std::bad_alloc&) {
      steps.Require(kHeapOverflow, path);
    }
    check.lines = lines;
    early_end = !ours && list.AtCtrlZ();
    const std::uint64_t text_end = list.CharsRead();
    steps.Pend(list.Error());
    steps.Require(list.Close(), path);
    if (ours) {
      check.result = kAlreadyInstalled;
      return check;
    }
    if (slots + lines > 7) {
      check.result = kLimitReached;
      return check;
    }
    if (!write) return check;
    // The game's reading stops at the first Ctrl-Z; a line behind it would never be seen.
    if (early_end) CutAfterTextEnd(steps, path, text_end);
    steps.rt.Check(path.view());
  }
  if (!write) return check;
  AppendWhileHeld(steps, ModuleLine(home_dir), path);
  // A line that did not reach the disk must not be reported installed.
  steps.rt.Check(path.view());
  return check;
}

}  // namespace app
