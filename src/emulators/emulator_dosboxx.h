#pragma once
// DOSBox-X's sharing scheme: one lock at byte 0x100000000 of the data file itself, a read
// lock for deny write with read access, a write lock for deny read with write access,
// either for deny all, none for compatibility and deny none. Our lock there is an
// open-file-description lock, which its process-owned locks meet.

#include <cstdint>

#include "dosbase/dos_constants.h"

namespace platform::dos {

// Takes our byte first and looks after, so that a DOSBox-X open racing ours sees us once we
// have looked. A take that conflicts is let go, as DOSBox-X lets go of its own: that only
// happens where DOS allows both opens (two deny-read writers). `fd` has the open's access,
// which is what the lock for its mode needs. 0 with `byte_fd` the descriptor that holds the
// byte (-1 when the mode places none), or 5 when a DOSBox-X program's lock refuses the mode.
// `seen_free`: a look just before found no lock on the byte; a mode that places none then
// needs no look of its own.
std::uint16_t ClaimDosboxByte(int fd, const OpenModeParts& m, int& byte_fd, bool seen_free = false);
void DropDosboxByte(int fd);
// What ClaimDosboxByte would answer, nothing taken: 0, or 5 when a DOSBox-X program's lock
// refuses the mode (`seen_free`: a look just before found the byte free).
std::uint16_t TestDosboxByte(int fd, const OpenModeParts& m, bool seen_free);
// Whether another holder locks the byte: an open that denies something. False where the
// file system cannot tell (then DOSBox-X does not check either).
bool DosboxByteHeld(int fd);

}  // namespace platform::dos
