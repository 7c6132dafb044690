#pragma once
// The five share kinds a caller picks before an open that others may share, and the DOS
// open-mode byte each gives.

#include <cstdint>

#include "dos/dos_parts.h"

namespace share {

enum ShareKind : std::uint8_t {
  ShareReadDenyWrite = 0,  // read; others may read, not write
  ShareWriteDenyAll = 1,   // write; others may do nothing
  ShareReadWrite = 2,      // read and write, compatibility sharing: the default
  ShareReadDenyNone = 3,   // read; others may read and write
  ShareWriteDenyNone = 4,  // write; others may read and write
};

// Sets the Dos's open mode by the kind; a kind above 4 changes nothing.
void SetShareMode(platform::HandleCalls& dos, std::uint8_t kind);

}  // namespace share
