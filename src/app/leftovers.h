#pragma once
// What a killed run of ours leaves behind: a memo's temporary file (DK + six hex digits +
// ".$$$") beside the program, a list's copy (IGM<n>.BAK) in the game's MAIL. Only a run that
// holds the update lock of the directory can tell them from a live run's own, so each
// sweep runs under that lock. Nothing else is touched: only names of exactly those forms,
// only regular files, and only those nobody has open; a leftover that cannot be erased stays
// as it is, and is no failure of the run.

#include <string_view>

#include "base/io_status.h"
#include "base/str.h"
#include "dos/dos.h"

namespace app {

// A memo's temporary file's name: "DK", six hex digits, ".$$$".
bool IsMemoTempName(std::string_view name);

// The memo's temporary files in `home_dir`; the caller holds the memo's update lock.
void RemoveMemoTemporaries(platform::Dos& dos, platform::IoStatus& io,
                           const platform::Str255& home_dir);

// The lists' copies in the MAIL of the game in `game_dir`; the caller holds MAIL's update
// lock.
void RemoveListCopies(platform::Dos& dos, platform::IoStatus& io, const platform::Str255& game_dir);

}  // namespace app
