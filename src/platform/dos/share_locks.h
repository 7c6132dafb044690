#pragma once
// DOS sharing modes enforced between processes (and between descriptions within one
// process) on a Linux file, with open file description locks on reserved bytes far past any
// data a DOS program could lock.

#include <cstdint>

namespace platform::dos {

// Claims the access and sharing of the DOS open-mode byte `open_mode` (bits 0-2 access:
// 0 read, 1 write, 2 read/write; bits 4-6 sharing: 0 compatibility, 1 deny all, 2 deny
// write, 3 deny read, 4 deny none; bits 3 and 7 are ignored) for the open file description
// behind `readable_fd`, which must be open for reading. The claim lasts until that
// description is closed or its process dies; claim once per description.
//
// Returns 0; 5 when an existing open of the same file (in any process, or another
// description in this one) conflicts, or the locks cannot be taken; 6 when `readable_fd` is
// not a descriptor open for reading; 12 for an access value of 3-7 or a sharing value of
// 5-7. A refused claim leaves nothing behind.
std::uint16_t ClaimShare(int readable_fd, std::uint8_t open_mode);

}  // namespace platform::dos
