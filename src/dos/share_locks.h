#pragma once
// DOS sharing modes enforced between processes (and between descriptions within one
// process) on a Linux file, with open file description locks on reserved bytes far past any
// data a DOS program could lock.

#include <cstdint>

namespace platform::dos {

// Not a DOS code: the file is being erased or renamed at this moment by a program that
// holds it for that. The caller opens the name again (it now leads elsewhere, or nowhere)
// and claims anew.
inline constexpr std::uint16_t kClaimOnTheMove = 0xFFFE;

// Claims the access and sharing of the DOS open-mode byte `open_mode` (bits 0-2 access:
// 0 read, 1 write, 2 read/write; bits 4-6 sharing: 0 compatibility, 1 deny all, 2 deny
// write, 3 deny read, 4 deny none; bits 3 and 7 are ignored) for the open file description
// behind `readable_fd`, which must be open for reading. The claim lasts until that
// description is closed or its process dies; claim once per description.
//
// The test and the take run under a short exclusive guard, so of two conflicting claims
// exactly one succeeds, and a refused claim is never seen by anyone.
//
// Returns 0; 5 when an existing open of the same file (in any process, or another
// description in this one) conflicts, or the guard cannot be had; 6 when `readable_fd` is
// not a descriptor open for reading; 12 for an access value of 3-7 or a sharing value of
// 5-7; kClaimOnTheMove (see above). Where the file system has no locks (ENOLCK) the
// claim is granted unchecked, as DOS without SHARE grants every open.
//
// `high_clear`, when given, tells whether the claim found no lock of anyone's at or past
// 4 GiB, where DOSBox-X keeps its byte: then that byte was free as the claim was taken.
std::uint16_t ClaimShare(int readable_fd, std::uint8_t open_mode, bool* high_clear = nullptr);

// What ClaimShare would answer now, with nothing left claimed: for a test of a file that
// opens it only to close it again. Where no one holds anything it only looks, so no other
// claim meets it meanwhile.
std::uint16_t TestShare(int readable_fd, std::uint8_t open_mode, bool* high_clear = nullptr);

// The claim that erasing or renaming takes: granted only when no one else holds the file,
// and while it is held every other claim answers kClaimOnTheMove rather than a refusal, so
// the name is gone or changed in one step, as DOS does it. Returns as ClaimShare.
std::uint16_t ClaimToMove(int readable_fd, bool* high_clear = nullptr);

// Gives back the claim held for the description behind `readable_fd`, which stays open.
void ReleaseShare(int readable_fd);

// A short pause before trying again after contention: a few yields, then sleeps of a few
// microseconds that grow with `attempt` and vary between processes.
void BackOff(unsigned attempt);

}  // namespace platform::dos
