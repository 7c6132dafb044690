// The Dos: its parts put together, the claim hook, and the erase, rename and replace of
// files that others may hold, which DosPaths hands on. The handle calls are in
// dos_handles.cpp; drives, directories and names in dos_paths.cpp.

#include "dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dos/dos_errors.h"
#include "dos/share_locks.h"
#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"

namespace platform {

namespace {

// A file put in place of another takes on what the host keeps about the one it replaces,
// as an edit in place would leave it: its permission bits, and its owner and group where
// this process may give them (root may; others only a group they belong to). So a sysop
// running as root leaves the game's list to the game's user, and a private list stays
// private. Set-id and sticky bits are not carried onto new contents. `now` and `was` are
// what the holds of the new and the old file found of them, and `new_fd` is the held one,
// so the files are the ones about to be renamed, whatever the names do. 0, or the DOS code
// of a failure other than "not allowed" (the replace is then refused).
std::uint16_t TakeOverHostAttributes(int new_fd, const struct stat& now, const struct stat& was) {
  constexpr mode_t kPermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;
  if ((now.st_mode & 07777) != (was.st_mode & kPermissionBits) &&
      fchmod(new_fd, was.st_mode & kPermissionBits) != 0) {
    return dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  const bool other_owner = now.st_uid != was.st_uid, other_group = now.st_gid != was.st_gid;
  if (!other_owner && !other_group) return 0;
  if (fchown(new_fd, was.st_uid, was.st_gid) == 0) return 0;
  // Not allowed to give the file away: it stays ours, as any rewrite by this user leaves it.
  if (errno != EPERM) return dos::DosCode(errno, dos::ErrnoUse::kName);
  if (other_owner && other_group && fchown(new_fd, static_cast<uid_t>(-1), was.st_gid) != 0 &&
      errno != EPERM) {
    return dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  return 0;
}

}  // namespace

Dos::Dos(IoStatus& io, std::unique_ptr<dos::ClaimHook> hook)
    : Dos(io, dos::DriveMap::Default(), std::move(hook)) {}

Dos::Dos(IoStatus& io, dos::DriveMap drives, std::unique_ptr<dos::ClaimHook> hook)
    : io_(io), names_(io, std::move(drives), *this), hook_(std::move(hook)) {}

Dos::~Dos() = default;

bool Dos::SetClaimHook(std::unique_ptr<dos::ClaimHook> hook) {
  if (!handles_.empty()) return false;
  hook_ = std::move(hook);
  return true;
}

// DOS refuses to erase, rename or replace a file that some program holds open, and does it
// in one step for everyone else. The trial claim finds any open of the file, in this process
// or another, and stays on while the name goes, so no open can slip in between; an open
// that meets it looks the name up again.
std::uint16_t Dos::HoldToMove(const dos::HostName& h, int at, const std::string& name,
                              dos::ClaimedFile& held, bool* leased, struct stat* seen) {
  if (leased != nullptr) *leased = false;
  const std::string path = h.CallPath();
  struct stat st {};
  if (h.found && !h.dir_form) {
    st = *h.found;  // just looked up
  } else if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? dos::kClaimOnTheMove : dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  // A directory is nobody's open file; it is renamed (or refused by the host) as it is.
  if (S_ISDIR(st.st_mode)) return 0;
  // A scratch file of ours, still itself, with the description that made it.
  if (auto own = scratch_.find(path);
      own != scratch_.end() && own->second.kept.IsOpen() && IsScratch(path, st)) {
    held = std::move(own->second.kept);
    if (seen != nullptr) *seen = st;
    return 0;
  }
  // A link, a device or a FIFO in a file's place is no file of the game's: erasing or
  // renaming it, or renaming over it, is refused rather than done to whatever it is.
  if (!S_ISREG(st.st_mode)) return io_codes::kAccessDenied;
  const int fd =
      openat(at, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return dos::kClaimOnTheMove;
    // The claim needs a description open for reading. A file we may not read can still be
    // held by a program that may, so it counts as in use rather than free.
    if (errno == EACCES || errno == EPERM) return io_codes::kAccessDenied;
    return dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  dos::ClaimedFile file(fd, -1);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return dos::kClaimOnTheMove;
  // A scratch file of ours: no one else knows its name, so there is no one to claim against.
  if (IsScratch(path, st)) {
    held = std::move(file);
    if (seen != nullptr) *seen = st;
    return 0;
  }
  // The read-only attribute: DOS erases and renames such a file for nobody, root included.
  if (dos::HasReadOnlyAttribute(st)) return io_codes::kAccessDenied;
  const std::uint16_t code =
      file.Claim(dos::kDenyAllRead, dos::ClaimPurpose::kMove, hook_.get(), path);
  if (code != 0) return code;
  if (!dos::StillNamedAt(st, at, name, false)) return dos::kClaimOnTheMove;
  // DOS refuses while any program has the file open; one under an emulator that takes no
  // locks has it open all the same.
  if (std::uint16_t in_use = dos::OnlyOpenHere(fd, leased); in_use != 0) return in_use;
  held = std::move(file);
  if (seen != nullptr) *seen = st;
  return 0;
}

void Dos::Erase(std::string_view name) {
  if (std::uint16_t code = EraseName(name, nullptr); code != 0) io_.Fail(code);
}

std::uint16_t Dos::EraseUnchanged(std::string_view name, const dos::Fingerprint& was) {
  return EraseName(name, &was);
}

namespace {

// The file held for a move is still what was read from it.
std::uint16_t StillAsRead(const dos::ClaimedFile& held, const dos::Fingerprint* was) {
  if (was == nullptr) return 0;
  if (!held.IsOpen()) return Dos::kChangedMeanwhile;
  dos::Fingerprint now;
  if (std::uint16_t code = dos::TakeFingerprint(held.fd(), now); code != 0) return code;
  return now == *was ? 0 : Dos::kChangedMeanwhile;
}

// An open that meets our lease waits for it, then opens the file it looked up: renamed away
// or erased under it, its writes would go nowhere. So a name moves (renameat2 with `flags`)
// only while the lease on `fd` is whole, and moves back when someone began to open the file
// meanwhile: then it is in use (5). Nothing when the host has no such rename.
std::optional<std::uint16_t> RenameWhileLeased(int from_at, const std::string& from, int to_at,
                                               const std::string& to, unsigned flags, int fd) {
  if (!dos::LeaseIntact(fd)) return io_codes::kAccessDenied;
  if (renameat2(from_at, from.c_str(), to_at, to.c_str(), flags) != 0) {
    if (errno == EINVAL) return std::nullopt;
    return dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  if (dos::LeaseIntact(fd)) return 0;
  // An exchange undoes itself; a plain move goes back the other way.
  if (renameat2(to_at, to.c_str(), from_at, from.c_str(), flags) != 0) {
    return dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  return io_codes::kAccessDenied;
}

}  // namespace

// Erased under a lease, the file steps aside under a name of its own first.
std::uint16_t Dos::EraseLeased(const Place& place, int fd) {
  const std::string aside =
      ".duskcfg-gone-" + std::to_string(getpid()) + "-" + std::to_string(++aside_count_);
  const std::optional<std::uint16_t> moved =
      RenameWhileLeased(place.at(), place.name, place.at(), aside, RENAME_NOREPLACE, fd);
  if (moved && *moved != 0) return *moved;
  // Without such a rename here it is erased in place, as without a lease.
  if (unlinkat(place.at(), (moved ? aside : place.name).c_str(), 0) != 0) {
    return dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  return 0;
}

std::uint16_t Dos::EraseName(std::string_view name, const dos::Fingerprint* was) {
  for (unsigned attempt = 0; attempt < kNameRetries; ++attempt) {
    if (attempt > 0) dos::BackOff(attempt);
    dos::HostName h = names_.Resolve(name);
    if (h.error != 0) return h.error;
    if (!h.exists) return was != nullptr ? kChangedMeanwhile : io_codes::kFileNotFound;
    if (h.device) return io_codes::kAccessDenied;
    Place place;
    if (std::uint16_t code = place.Open(h); code != 0) return code;
    if (auto own = scratch_.find(h.path); own != scratch_.end() && was == nullptr) {
      // Our own scratch file, still itself: gone at once, and its directory entry need not
      // reach the disk.
      struct stat st {};
      if (fstatat(place.at(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          IsScratch(h.path, st)) {
        scratch_.erase(own);
        if (unlinkat(place.at(), place.name.c_str(), 0) != 0) {
          return dos::DosCode(errno, dos::ErrnoUse::kName);
        }
        return 0;
      }
    }
    dos::ClaimedFile held;
    bool leased = false;
    std::uint16_t code = HoldToMove(h, place.at(), place.name, held, &leased);
    if (code == dos::kClaimOnTheMove) continue;
    if (code == 0) code = StillAsRead(held, was);
    if (code != 0) return code;
    code = leased ? EraseLeased(place, held.fd()) : 0;
    if (code == 0 && !leased && unlinkat(place.at(), place.name.c_str(), 0) != 0) {
      code = dos::DosCode(errno, dos::ErrnoUse::kName);
    }
    // As after a replace: a late opener's line in the erased file comes back as the list.
    const bool carry = code == 0 && leased && was != nullptr;
    if (carry) {
      KeepForLateOpener(held);
    } else {
      held.Close();
    }
    if (code != 0) return code;
    code = dos::SyncDirectory(place.at());
    if (code == 0 && carry) code = CarryOverAppended(held, *was, name);
    return code;
  }
  return io_codes::kAccessDenied;
}

void Dos::Rename(std::string_view from, std::string_view to) {
  if (std::uint16_t code = MoveName(from, to, false, nullptr); code != 0) io_.Fail(code);
}

void Dos::Replace(std::string_view from, std::string_view to) {
  if (std::uint16_t code = MoveName(from, to, true, nullptr); code != 0) io_.Fail(code);
}

std::uint16_t Dos::ReplaceUnchanged(std::string_view from, std::string_view to,
                                    const dos::Fingerprint& was) {
  return MoveName(from, to, true, &was);
}

std::uint16_t Dos::MoveName(std::string_view from, std::string_view to, bool replace,
                            const dos::Fingerprint* was) {
  for (unsigned attempt = 0; attempt < kNameRetries; ++attempt) {
    if (attempt > 0) dos::BackOff(attempt);
    dos::HostName src = names_.Resolve(from);
    if (src.error == 0 && !src.exists) src.error = io_codes::kFileNotFound;
    if (src.error != 0) return src.error;
    dos::HostName dst = names_.Resolve(to);
    if (dst.error == 0 && dst.exists && !replace) dst.error = io_codes::kAccessDenied;
    if (dst.error == 0 && (src.device || dst.device)) dst.error = io_codes::kAccessDenied;
    if (dst.error != 0) return dst.error;

    // Both directories opened once; one, where both names are in it.
    Place from_place, to_place;
    std::uint16_t code = from_place.Open(src);
    const bool one_dir = dos::DirectoryOf(src.path) == dos::DirectoryOf(dst.path);
    if (code == 0 && one_dir) {
      to_place.name = dos::LeafOf(dst.path);
    } else if (code == 0) {
      code = to_place.Open(dst);
    }
    if (code != 0) return code;
    const int from_at = from_place.at(), to_at = one_dir ? from_at : to_place.at();
    const std::string &a = from_place.name, &b = to_place.name;
    dos::ClaimedFile held_src, held_dst;
    struct stat src_st {
    }, dst_st{};
    bool dst_leased = false;
    code = HoldToMove(src, from_at, a, held_src, nullptr, &src_st);
    // The new contents are on the disk before any name leads to them; synced before the
    // target is held, so that it is held no longer than the rename takes.
    if (code == 0 && held_src.IsOpen()) code = dos::SyncData(held_src.fd());
    // Renaming over a held target would leave its holder writing into an unlinked file.
    if (code == 0 && dst.exists && dst.path != src.path) {
      code = HoldToMove(dst, to_at, b, held_dst, &dst_leased, &dst_st);
    }
    if (code == dos::kClaimOnTheMove) continue;
    if (code == 0) code = StillAsRead(held_dst, was);
    if (code != 0) return code;
    if (held_src.IsOpen() && held_dst.IsOpen()) {
      code = TakeOverHostAttributes(held_src.fd(), src_st, dst_st);
      if (code != 0) return code;
    }
    int rc;
    if (dst_leased) {
      // Exchanged, not renamed over, so that the old list can come back if someone began to
      // open it; then it is gone under the source's name, as a replace leaves it.
      const std::optional<std::uint16_t> moved =
          RenameWhileLeased(from_at, a, to_at, b, RENAME_EXCHANGE, held_dst.fd());
      if (moved && *moved != 0) return *moved;
      if (moved) {
        unlinkat(from_at, a.c_str(), 0);
        rc = 0;
      } else {
        rc = renameat(from_at, a.c_str(), to_at, b.c_str());  // a host without the exchange
      }
    } else {
      // A target that was absent must still be absent: one made meanwhile is unclaimed, and
      // may be another program's file already.
      rc = dst.exists ? renameat(from_at, a.c_str(), to_at, b.c_str())
                      : renameat2(from_at, a.c_str(), to_at, b.c_str(), RENAME_NOREPLACE);
      // A file system without the no-replace flag: the target was found absent just above.
      if (rc != 0 && !dst.exists && errno == EINVAL) {
        rc = renameat(from_at, a.c_str(), to_at, b.c_str());
      }
    }
    if (rc != 0 && !dst.exists && errno == EEXIST && replace) continue;
    if (rc != 0) return dos::DosCode(errno, dos::ErrnoUse::kName);
    const bool carry = dst_leased && was != nullptr;
    if (carry) {
      KeepForLateOpener(held_dst);
    } else {
      held_dst.Close();
    }
    scratch_.erase(src.path);
    code = dos::SyncDirectory(to_at);
    if (code == 0 && !one_dir) code = dos::SyncDirectory(from_at);
    if (code == 0 && carry) code = CarryOverAppended(held_dst, *was, to);
    return code;
  }
  return io_codes::kAccessDenied;
}

void Dos::KeepForLateOpener(dos::ClaimedFile& old) {
  // An open that looked the old file up before the move, and came to the lease only after it
  // was checked, goes on into it as soon as the lease goes: what it appends there is carried
  // over once the move is on the disk. Nothing of ours stays on a file without a name.
  dos::EndLease(old.fd());
  old.ReleaseClaims();
}

std::uint16_t Dos::CarryOverAppended(const dos::ClaimedFile& old, const dos::Fingerprint& was,
                                     std::string_view name) {
  struct stat st {};
  if (fstat(old.fd(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) <= was.size) return 0;
  // A list made anew appears with what it carries; one another program made meanwhile
  // takes it instead.
  for (unsigned attempt = 0; attempt < kNameRetries; ++attempt) {
    DosReply r = OpenHandle(name, dos::kCompatReadWrite, LinkRule::kRefuse);
    if (r.error == io_codes::kFileNotFound) r = CreateNewWhole(name, 0);
    if (r.error == io_codes::kFileExists) continue;
    if (r.error != 0) return r.error;
    const auto handle = static_cast<std::uint16_t>(r.value);
    std::uint16_t code = 0;
    char buffer[4096];
    for (auto at = static_cast<off_t>(was.size); code == 0 && at < st.st_size;) {
      const ssize_t n = pread(old.fd(), buffer, sizeof buffer, at);
      if (n <= 0) break;  // what could not be read is not there to carry
      const DosReply wrote = WriteAtEnd(handle, buffer, static_cast<std::uint16_t>(n));
      code = wrote.error != 0
                 ? wrote.error
                 : (wrote.value != static_cast<std::uint32_t>(n) ? io_codes::kDiskWriteError : 0);
      at += n;
    }
    const std::uint16_t closed = CloseHandle(handle);
    if (code == 0 && closed == io_codes::kFileExists) continue;
    return code != 0 ? code : closed;
  }
  return io_codes::kAccessDenied;
}

bool Dos::IsScratch(const std::string& host_path, const struct stat& st) const {
  const auto own = scratch_.find(host_path);
  return own != scratch_.end() && own->second.dev == st.st_dev && own->second.ino == st.st_ino;
}

std::uint16_t Dos::Fingerprint(std::uint16_t handle, dos::Fingerprint& out) const {
  const int fd = HostFd(handle);
  if (fd < 0) return io_codes::kInvalidHandle;
  return dos::TakeFingerprint(fd, out);
}

std::uint16_t Dos::Fingerprint(std::uint16_t handle, dos::FingerprintHash& read,
                               dos::Fingerprint& out) const {
  const int fd = HostFd(handle);
  if (fd < 0) return io_codes::kInvalidHandle;
  return dos::FinishFingerprint(fd, read, out);
}

std::uint16_t Dos::SizeOf(std::uint16_t handle, std::uint64_t& bytes) const {
  struct stat st {};
  const int fd = HostFd(handle);
  if (fd < 0) return io_codes::kInvalidHandle;
  if (fstat(fd, &st) != 0) return io_codes::kFileNotOpen;
  bytes = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

}  // namespace platform
