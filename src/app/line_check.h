#pragma once
// Checks of what an install leaves for the game, said as warnings: the install itself goes
// ahead as the dialogue has it, but a line the game cannot start from, or a game directory
// whose other users this machine cannot see, is worth a sentence.

#include <string>
#include <vector>

#include "base/str.h"
#include "dos/dos.h"

namespace app {

// Why the game could not start the module by the line naming `home_dir` (DOS path, with its
// final separator): no DUSK.EXE there, a blank in it, or, where the drives are the
// emulator's (`emulated`), a part that is no 8.3 name. Each a sentence without its full
// stop; none when the line is good.
std::vector<std::string> ModuleLineWarnings(const platform::Dos& dos,
                                            const platform::Str255& home_dir, bool emulated);

// A sentence when `game_dir` lies on a network or FUSE file system (NFS, SMB/CIFS, sshfs):
// programs on other machines are seen there only through byte-range locks. Empty otherwise.
std::string SharedFileSystemWarning(const platform::Dos& dos, const platform::Str255& game_dir);

}  // namespace app
