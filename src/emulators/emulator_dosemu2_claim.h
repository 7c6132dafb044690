#pragma once
// A DOS open as dosemu2 sees it, under one of its lock roots: the file's mutex held around
// the test and the take, and the markers (open at all; compatibility or sharing mode; read,
// write; deny read, deny write) that stay held for as long as the file is open. A file is
// known by its key (Dosemu2Key). Any lock that cannot be made or placed refuses the open:
// taking the file without it would hide our open from dosemu2's programs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dosbase/dos_constants.h"
#include "emulators/emulator_dosemu2.h"
#include "emulators/emulator_settings.h"

namespace platform::dos {

// Prepares everything that others cannot see yet, then takes the mutex, tests and takes
// the mode's markers into `held`, and lets the mutex go at once. 0, or the DOS code that
// refuses the open (5; 4 when out of descriptors).
std::uint16_t ClaimDosemu2(const std::shared_ptr<Dosemu2Root>& root, const std::string& key,
                           const OpenModeParts& m, std::vector<Dosemu2Lock>& held);
// What ClaimDosemu2 would answer, nothing made or taken: 0, or 5 when a marker that refuses
// the mode is held. Nothing (a claim must tell) while a claim of the file is under way, its
// mutex held.
std::optional<std::uint16_t> TestDosemu2(const std::shared_ptr<Dosemu2Root>& root,
                                         const std::string& key, const OpenModeParts& m);

// Before an erase, rename or replace: the file's mutex, into `mutexes`, when no dosemu2
// program has the file open; 5 otherwise.
std::uint16_t HoldDosemu2Mutex(const std::shared_ptr<Dosemu2Root>& root, const std::string& key,
                               std::vector<Dosemu2Lock>& mutexes);
// A lock that cannot be taken refuses the open; out of descriptors, it says so, as an open
// that found none would.
std::uint16_t Dosemu2Refusal(int err);

// False with a message naming the root and why, when a dosemu2 lock root exists but is not
// to be used: a link in its place, not a directory, owned by another user, writable by
// others (see LockDirDistrust), or one this user cannot make locks in; the same for its
// groups. Every claim would then be refused. Reads only: nothing is made there.
// Notes in `settings` the roots found absent, and when; the const form only looks.
bool CheckDosemu2Roots(EmulatorSettings& settings, std::string& message);
bool CheckDosemu2Roots(const EmulatorSettings& settings, std::string& message);
// The same for the root of the owner of the file at `host_path`, where the settings share
// through it (dosemu2_owner_roots) and it is not one of their own: every claim of that
// user's files is refused while it is so.
bool CheckDosemu2RootOf(const EmulatorSettings& settings, const std::string& host_path,
                        std::string& message);

}  // namespace platform::dos
