#pragma once
// The game directory check both dialogues and the commands begin with, apart from the
// question: whether a directory holds the game, and its MAIL directory made where needed.

#include <cstddef>
#include <string_view>

#include "app/checked_steps.h"
#include "base/str.h"

namespace app {

// The longest GameDir whose list names ("MAIL\IGM100.BAK") still fit.
inline constexpr std::size_t kMaxGameDir = 240;

// The directory typed at the question (or given to a command) as the game directory: upper
// case, with its final separator (a final `/`, as a Linux path is typed, counts as one).
Str255 GameDirOf(const Str255& answer);

// Whether a directory given on the command line is too long to be the game directory once
// its final separator is added (a name cut to fit would be another directory).
bool GameDirTooLong(std::string_view given);

// Whether ORBITS.DAT is a file in `game_dir` and the name leaves room for its list names. A
// planet file the game holds at this moment is there all the same (the pass waits for it);
// one that is no file (a device, a FIFO) is not. Only looked at, not opened: an open here
// would be one more the game's programs see.
bool HoldsPlanetFile(const platform::Dos& dos, const Str255& game_dir);

// Whether the game's MAIL directory takes new files; MakeMail makes it, and a failure ends
// the run with its report at MAIL.
bool MailTakesFiles(Steps& steps, const Str255& game_dir);
void MakeMail(Steps& steps, const Str255& game_dir);

}  // namespace app
