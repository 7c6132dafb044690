#pragma once
// Inside the dosemu2 scheme: testing and collecting its lock directories.

#include <string>
#include <string_view>

namespace platform::dos {

enum class Dosemu2Held { kFree, kHeld };

// Whether anyone holds the lock `name` of `group` under `root`: a try for the exclusive lock
// that does not wait, as dosemu2 tests. A name longer than dosemu2 could lock (the root's
// name limit `name_max`) counts as held, as it does for dosemu2. A free directory is cleared
// of dead owners' files and removed when empty.
Dosemu2Held Dosemu2TestHeld(const std::string& root, std::string_view group, std::string_view name,
                            long name_max);

// Removes the owner files in `lock_dir` whose owners have died.
void Dosemu2CollectDead(const std::string& lock_dir);

}  // namespace platform::dos
