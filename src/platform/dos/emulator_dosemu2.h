#pragma once
// Inside the dosemu2 scheme: testing and collecting its lock directories.

#include <string>
#include <string_view>

namespace platform::dos {

enum class Dosemu2Held { kFree, kHeld };

// Whether anyone holds the lock `name` of `group` in the lock root `root_fd`: a try for the
// exclusive lock that does not wait, as dosemu2 tests. A name longer than dosemu2 could
// lock (the root's name limit `name_max`) counts as held, as it does for dosemu2; so does a
// group or lock that cannot be opened or trusted (it cannot be told free). A free
// directory is cleared of dead owners' files and removed when empty.
Dosemu2Held Dosemu2TestHeld(int root_fd, std::string_view group, std::string_view name,
                            long name_max);

// Removes the owner files in the lock directory `lock_fd` whose owners have died.
void Dosemu2CollectDead(int lock_fd);

}  // namespace platform::dos
