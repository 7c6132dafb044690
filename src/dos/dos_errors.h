#pragma once
// Host errors become DOS codes through this one table, so every operation answers a failure
// the way a DOS program expects.

#include <cstdint>

namespace platform::dos {

// What the failing host call was doing: a missing name reads differently on the way to a
// file than at the file itself, and a device failure is a read or a write error.
enum class ErrnoUse {
  kName,      // resolving or opening a name, directory operations
  kPathPart,  // a directory on the way to the name
  kRead,
  kWrite,
};

std::uint16_t DosCode(int err, ErrnoUse use);

}  // namespace platform::dos
