// The DOS handle calls: open, create, read, write, position and close, with DOS sharing
// claimed on every open of a file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dos/dos.h"
#include "dos/dos_errors.h"
#include "dos/share_locks.h"
#include "dosbase/dos_constants.h"
#include "dosbase/io_codes.h"

namespace platform {

using namespace io_codes;
using dos::ClaimedFile;
using dos::kClaimOnTheMove;

namespace {

// DOS numbers its own handles above the five it gives every program.
constexpr std::uint16_t kFirstHandle = 5;
constexpr std::uint16_t kLastHandle = 254;

// New files as any program makes them (the umask decides), or without write permission
// for the read-only attribute.
constexpr mode_t kNewFilePerms = 0666;
constexpr mode_t kReadOnlyFilePerms = 0444;

// Opens an existing name into `file`: 0, a DOS code, or kClaimOnTheMove when the name went
// away meanwhile. Only a regular file holds data a DOS program can open; a DOS device name
// (NUL, CON) is the one other thing, and opens /dev/null; a host character device opens
// too where `device` allows it. A FIFO, socket or directory (and a device where not
// allowed) is refused: nothing is read from it or written to it. With O_NOFOLLOW in
// `flags`, a link in the last place is refused too. `name` is in the directory `at`.
std::uint16_t OpenFile(int at, const std::string& name, int flags, bool device, ClaimedFile& file,
                       struct stat& st) {
  // Without blocking, so a FIFO cannot hang us; the file itself is used blocking.
  const int fd = openat(at, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) return kAccessDenied;
    return errno == ENOENT ? kClaimOnTheMove : dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  file = ClaimedFile(fd, -1);
  if (fstat(fd, &st) != 0) return dos::DosCode(errno, dos::ErrnoUse::kName);
  if (S_ISREG(st.st_mode)) return 0;  // where O_NONBLOCK changes nothing
  if (!(device && S_ISCHR(st.st_mode))) return kAccessDenied;
  const int now = fcntl(fd, F_GETFL);
  if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return 0;
}

// A new file's permission bits follow its siblings of the same kind (a new list is made
// like the game's other lists), else the umask's.
mode_t LikeSiblings(int dir_fd, const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return 0;
  return dos::SiblingMode(dir_fd, name.substr(dot), name);
}

int Reopen(int fd, int flags) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY);
}

std::string ParentOf(const std::string& path) {
  return dos::DirectoryOf(path);
}

}  // namespace

std::uint16_t dos::Place::Open(const HostName& h) {
  if (h.device) {
    name = h.path;
    return 0;
  }
  name = dos::LeafOf(h.path);
  return dir.Open(dos::DirectoryOf(h.path));
}

int Dos::HostFd(std::uint16_t handle) const {
  auto it = handles_.find(handle);
  if (it != handles_.end()) return it->second.file.fd();
  if (handle <= kStdErr) return handle;  // standard input, output and error stay the host's own
  return -1;
}

DosReply Dos::AddHandle(ClaimedFile file, std::string host_path, bool created) {
  for (std::uint16_t h = kFirstHandle; h <= kLastHandle; ++h) {
    if (handles_.count(h) == 0) {
      // Every file is opened at its start; what has no name here is no regular file.
      const std::int64_t at = host_path.empty() ? kNotKept : 0;
      HandleEntry entry;
      entry.file = std::move(file);
      entry.host_path = std::move(host_path);
      entry.created = created;
      entry.at = at;
      handles_.emplace(h, std::move(entry));
      return {0, h};
    }
  }
  return {kTooManyOpenFiles, 0};
}

DosReply Dos::OpenHandle(std::string_view name, std::uint8_t mode, LinkRule links) {
  return OpenOrTest(name, mode, links, false);
}

std::uint16_t Dos::TestOpen(std::string_view name, std::uint8_t mode, LinkRule links) {
  return OpenOrTest(name, mode, links, true).error;
}

DosReply Dos::OpenOrTest(std::string_view name, std::uint8_t mode, LinkRule links, bool test) {
  const std::optional<dos::OpenModeParts> parts = dos::DecodeOpenMode(mode);
  if (!parts) return {kInvalidAccessCode, 0};
  const std::uint8_t access = parts->access;
  int flags = access == dos::kAccessRead    ? O_RDONLY
              : access == dos::kAccessWrite ? O_WRONLY
                                            : O_RDWR;
  if (access != dos::kAccessRead || links == LinkRule::kRefuse) flags |= O_NOFOLLOW;
  // The name is looked up again when the file it led to was erased or renamed meanwhile.
  for (unsigned attempt = 0; attempt < kNameRetries; ++attempt) {
    if (attempt > 0) dos::BackOff(attempt);
    dos::HostName h;
    ClaimedFile file;
    struct stat st {};
    std::uint16_t opened = 0;
    // What may be written, or feeds a write, is opened in its directory opened once; a read
    // that follows links needs no such care.
    const bool placed = (flags & O_NOFOLLOW) != 0;
    Place place;
    // The name's own spelling is opened first; only when that fails is it looked up.
    for (const dos::LeafLookup leaf : {dos::LeafLookup::kTentative, dos::LeafLookup::kLookUp}) {
      h = names_.Resolve(name, leaf);
      if (h.error != 0) return {h.error, 0};
      if (!h.exists) return {kFileNotFound, 0};
      if (h.dir_form) return {kPathNotFound, 0};  // a file name with a separator after it
      // A directory the operation holds serves a read too: the way is not taken again.
      if (placed || (!h.device && dos::HeldDirectory(dos::DirectoryOf(h.path)) >= 0)) {
        opened = place.Open(h);
        if (opened == kPathNotFound && h.tentative) continue;
        if (opened != 0) return {opened, 0};
      } else {
        place.name = h.CallPath();
      }
      opened = OpenFile(place.at(), place.name, flags, h.device || host_devices_, file, st);
      if (opened == 0 || !h.tentative) break;
    }
    if (opened == kClaimOnTheMove) continue;
    if (opened != 0) return {opened, 0};
    const std::string path = h.CallPath();
    if (!S_ISREG(st.st_mode)) return test ? DosReply{} : AddHandle(std::move(file));
    if (access != dos::kAccessRead && dos::HasReadOnlyAttribute(st)) return {kAccessDenied, 0};
    // What is read without following links feeds a write of ours (a list's copy), so it
    // refuses a file of other names as it refuses a link.
    if ((flags & O_NOFOLLOW) != 0 && dos::HasOtherNames(st)) return {kAccessDenied, 0};
    if (access == dos::kAccessWrite) {
      // The claim's locks need a description open for reading; a write-only open keeps a
      // second one of the very same file (reopened through the first, so a rename in
      // between cannot swap it).
      const int lock_fd = Reopen(file.fd(), O_RDONLY);
      if (lock_fd < 0) return {dos::DosCode(errno, dos::ErrnoUse::kName), 0};
      file.AttachLockFd(lock_fd);
    }
    // A test keeps nothing: what the open would find is all it asks, of the file it opened.
    const std::uint16_t code = test ? file.Test(mode, hook_.get(), path)
                                    : file.Claim(mode, dos::ClaimPurpose::kOpen, hook_.get(), path);
    if (code == kClaimOnTheMove) continue;
    if (code != 0 || test) return {code, 0};
    struct stat named {};
    if (!dos::StillNamedAt(st, place.at(), place.name, !placed, &named)) continue;
    DosReply r = AddHandle(std::move(file), path);
    if (r.error == 0) handles_[static_cast<std::uint16_t>(r.value)].size_seen = named.st_size;
    return r;
  }
  return {kAccessDenied, 0};
}

std::optional<DosReply> Dos::CreateNew(const dos::HostName& h, std::uint8_t attributes,
                                       bool whole) {
  // The read-only attribute makes the new file read-only; this handle may still write it.
  const mode_t perms = (attributes & dos::kReadOnlyAttribute) ? kReadOnlyFilePerms : kNewFilePerms;
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
  // Made without a name, claimed, and only then named: no other program can open the new
  // file before our claim is on it.
  Place place;
  if (std::uint16_t code = place.Open(h); code != 0) return DosReply{code, 0};
  const mode_t like = perms == kNewFilePerms ? LikeSiblings(place.at(), place.name) : 0;
  const auto add = [&](ClaimedFile made, bool unnamed) {
    DosReply r = AddHandle(std::move(made), h.path, true);
    if (r.error == 0 && whole) {
      HandleEntry& e = handles_[static_cast<std::uint16_t>(r.value)];
      e.whole = true;
      e.unnamed = unnamed;
      e.dir = place.dir.Copy();  // where it gets its name
    }
    return r;
  };
  int fd = openat(place.at(), ".", O_TMPFILE | flags, perms);
  if (fd >= 0) {
    ClaimedFile file(fd, -1);
    dos::AdoptNew(fd, place.at(), like);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::uint16_t code =
        file.Claim(dos::kCompatReadWrite, dos::ClaimPurpose::kOpen, hook_.get(), h.path);
    if (code != 0) return DosReply{code == kClaimOnTheMove ? kAccessDenied : code, 0};
    if (whole) return add(std::move(file), true);
    if (linkat(AT_FDCWD, self.c_str(), place.at(), place.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return AddHandle(std::move(file), h.path, true);
    }
    if (errno == EEXIST) return std::nullopt;  // made by another program meanwhile
    // Not to be named this way (no /proc, say): made the plain way below, which also
    // gives the real reason when there is one.
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return DosReply{dos::DosCode(errno, dos::ErrnoUse::kPathPart), 0};
  }
  fd = openat(place.at(), place.name.c_str(), flags | O_CREAT | O_EXCL, perms);
  if (fd < 0 && errno == EEXIST) return std::nullopt;
  if (fd < 0) return DosReply{dos::DosCode(errno, dos::ErrnoUse::kPathPart), 0};
  ClaimedFile file(fd, -1);
  dos::AdoptNew(fd, place.at(), like);
  const std::uint16_t code =
      file.Claim(dos::kCompatReadWrite, dos::ClaimPurpose::kOpen, hook_.get(), h.path);
  if (code == kClaimOnTheMove) return std::nullopt;
  // Another program opened the new, empty file first: it is theirs now, and stays.
  if (code != 0) return DosReply{code, 0};
  struct stat st {};
  if (fstat(file.fd(), &st) != 0 || !dos::StillNamedAt(st, place.at(), place.name, false)) {
    return std::nullopt;
  }
  return add(std::move(file), false);
}

DosReply Dos::CreateHandle(std::string_view name, std::uint8_t attributes) {
  for (unsigned attempt = 0; attempt < kNameRetries; ++attempt) {
    if (attempt > 0) dos::BackOff(attempt);
    dos::HostName h = names_.Resolve(name);
    if (h.error != 0) return {h.error, 0};
    if (h.dir_form) return {kPathNotFound, 0};
    if (!h.exists) {
      if (std::optional<DosReply> made = CreateNew(h, attributes)) return *made;
      continue;
    }
    const std::string path = h.CallPath();
    Place place;
    if (std::uint16_t code = place.Open(h); code != 0) return {code, 0};
    ClaimedFile file;
    struct stat st {};
    if (std::uint16_t code = OpenFile(place.at(), place.name, O_RDWR | O_NOFOLLOW,
                                      h.device || host_devices_, file, st);
        code == kClaimOnTheMove) {
      continue;
    } else if (code != 0) {
      return {code, 0};
    }
    if (!S_ISREG(st.st_mode)) return AddHandle(std::move(file));
    if (dos::HasReadOnlyAttribute(st) || dos::HasOtherNames(st)) return {kAccessDenied, 0};
    // Sharing first, emptying after: a refused create leaves another program's file whole.
    const std::uint16_t code =
        file.Claim(dos::kCompatReadWrite, dos::ClaimPurpose::kOpen, hook_.get(), path);
    if (code == kClaimOnTheMove) continue;
    if (code != 0) return {code, 0};
    if (!dos::StillNamedAt(st, place.at(), place.name, false)) continue;
    if (ftruncate(file.fd(), 0) != 0) return {dos::DosCode(errno, dos::ErrnoUse::kWrite), 0};
    DosReply made = AddHandle(std::move(file), path);
    if (made.error == 0) handles_[static_cast<std::uint16_t>(made.value)].written = true;
    return made;
  }
  return {kAccessDenied, 0};
}

DosReply Dos::CreateNewHandle(std::string_view name, std::uint8_t attributes) {
  return CreateNewOnly(name, attributes, false);
}

DosReply Dos::CreateNewWhole(std::string_view name, std::uint8_t attributes) {
  return CreateNewOnly(name, attributes, true);
}

DosReply Dos::CreateNewOnly(std::string_view name, std::uint8_t attributes, bool whole) {
  const dos::HostName h = names_.Resolve(name);
  if (h.error != 0) return {h.error, 0};
  if (h.dir_form) return {kPathNotFound, 0};
  if (h.exists) return {kFileExists, 0};
  std::optional<DosReply> made = CreateNew(h, attributes, whole);
  return made ? *made : DosReply{kFileExists, 0};
}

DosReply Dos::CreateScratchHandle(std::string_view name) {
  // Only its own spelling counts: no DOS program knows the name to look for it another
  // way, so the directory need not be searched for it without case.
  dos::HostName h;
  Place place;
  int fd = -1;
  for (const dos::LeafLookup leaf : {dos::LeafLookup::kTentative, dos::LeafLookup::kLookUp}) {
    h = names_.Resolve(name, leaf);
    if (h.error != 0) return {h.error, 0};
    if (h.dir_form) return {kPathNotFound, 0};
    if (h.device || (h.exists && !h.tentative)) return {kFileExists, 0};
    const std::uint16_t code = place.Open(h);
    // No way to the directory under the spellings found before: found again part by part.
    if (code == kPathNotFound && h.tentative) continue;
    if (code != 0) return {code, 0};
    // Exclusive: whatever is under the name already (a link, anyone's file) is not opened.
    fd = openat(place.at(), place.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                kNewFilePerms);
    if (fd >= 0 || !h.tentative || (errno != ENOENT && errno != ENOTDIR)) break;
  }
  if (fd < 0) {
    return {errno == EEXIST ? kFileExists : dos::DosCode(errno, dos::ErrnoUse::kPathPart), 0};
  }
  ClaimedFile file(fd, -1);
  struct stat st {};
  if (!dos::AdoptNew(fd, place.at(), 0, &st)) {
    return {dos::DosCode(errno, dos::ErrnoUse::kName), 0};
  }
  DosReply made = AddHandle(std::move(file), h.path, true);
  if (made.error == 0) {
    handles_[static_cast<std::uint16_t>(made.value)].scratch = true;
    scratch_[h.path] = {st.st_dev, st.st_ino, {}};
  } else {
    unlinkat(place.at(), place.name.c_str(), 0);
  }
  return made;
}

std::optional<std::uint16_t> Dos::ProbeNewFile(std::string_view dir) {
  // The directory's own spelling first; only where that is not one is the name looked up.
  dos::HostName h;
  int fd = -1;
  for (const dos::LeafLookup leaf : {dos::LeafLookup::kTentative, dos::LeafLookup::kLookUp}) {
    h = names_.Resolve(dir, leaf);
    if (h.error != 0) return h.error;
    if (!h.exists || h.device) return kPathNotFound;
    dos::DirRef place;
    const std::uint16_t code = place.Open(h.path);
    if (code == kPathNotFound && h.tentative) continue;
    if (code != 0) return code;
    fd = openat(place.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || !h.tentative || (errno != ENOENT && errno != ENOTDIR)) break;
  }
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
  return dos::DosCode(errno, dos::ErrnoUse::kPathPart);
}

std::int64_t* Dos::PositionForUse(std::uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return nullptr;
  it->second.size_seen = -1;  // no longer the latest word on the file's size
  return &it->second.at;
}

std::int64_t Dos::TakeSizeSeen(std::uint16_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? -1 : std::exchange(it->second.size_seen, -1);
}

DosReply Dos::ReadHandle(std::uint16_t handle, char* buffer, std::uint16_t count) {
  int fd = HostFd(handle);
  if (fd < 0) return {kInvalidHandle, 0};
  std::int64_t* at = PositionForUse(handle);
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (at != nullptr && *at >= 0) *at = n >= 0 ? *at + n : kUnknown;
    if (n >= 0) return {0, static_cast<std::uint32_t>(n)};
    if (errno == EBADF) return {kAccessDenied, 0};  // a handle of ours, without read access
    if (errno != EINTR) return {dos::DosCode(errno, dos::ErrnoUse::kRead), 0};
  }
}

DosReply Dos::WriteHandle(std::uint16_t handle, const char* buffer, std::uint16_t count) {
  int fd = HostFd(handle);
  if (fd < 0) return {kInvalidHandle, 0};
  // Bytes go at the position again, after WriteAtEnd made the description append (a cut
  // of the file is where the position is either way).
  if (auto it = handles_.find(handle);
      count > 0 && it != handles_.end() && it->second.unappend >= 0) {
    if (fcntl(fd, F_SETFL, it->second.unappend) != 0) {
      return {dos::DosCode(errno, dos::ErrnoUse::kWrite), 0};
    }
    it->second.unappend = -1;
  }
  return WriteHere(handle, fd, buffer, count);
}

DosReply Dos::WriteHere(std::uint16_t handle, int fd, const char* buffer, std::uint16_t count) {
  if (auto it = handles_.find(handle); it != handles_.end()) it->second.written = true;
  std::int64_t* at = PositionForUse(handle);
  if (count == 0) {
    // As a write of bytes would, a handle without write access refuses to cut the file.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return {kAccessDenied, 0};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {0, 0};
    const off_t here = at != nullptr && *at >= 0 ? *at : lseek(fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(fd, here) != 0) {
      return {dos::DosCode(errno, dos::ErrnoUse::kWrite), 0};
    }
    return {0, 0};
  }
  std::uint32_t done = 0;
  // Known again only where the write stopped, and only where the host writes at it.
  const std::int64_t from = at != nullptr && *at >= 0 ? std::exchange(*at, kUnknown) : -1;
  while (done < count) {
    ssize_t n = write(fd, buffer + done, count - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      if (from >= 0 && done == count) *at = from + done;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EBADF) {
      return {kAccessDenied, done};  // a handle of ours, without write access
    } else {
      // A full disk: the part that went out is counted, the rest is the error.
      if (auto it = handles_.find(handle); it != handles_.end()) it->second.write_failed = true;
      return {n < 0 ? dos::DosCode(errno, dos::ErrnoUse::kWrite) : kDiskWriteError, done};
    }
  }
  return {0, done};
}

DosReply Dos::WriteAtEnd(std::uint16_t handle, const char* buffer, std::uint16_t count) {
  const int fd = HostFd(handle);
  if (fd < 0) return {kInvalidHandle, 0};
  auto entry = handles_.find(handle);
  // The host places every write of an appending description at the end, under the file's
  // own lock: another appender's bytes land before or after ours, never under them. It
  // stays appending until a write at the position comes (usually none: the close).
  int put_back = -1;  // a standard handle, not ours to leave appending: its flags
  if (entry == handles_.end() || entry->second.unappend < 0) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return {dos::DosCode(errno, dos::ErrnoUse::kWrite), 0};
    if ((flags & O_APPEND) == 0) {
      if (fcntl(fd, F_SETFL, flags | O_APPEND) != 0) {
        return {dos::DosCode(errno, dos::ErrnoUse::kWrite), 0};
      }
      (entry != handles_.end() ? entry->second.unappend : put_back) = flags;
    }
  }
  const DosReply r = WriteHere(handle, fd, buffer, count);
  if (put_back >= 0) fcntl(fd, F_SETFL, put_back);
  if (std::int64_t* at = PositionForUse(handle); at != nullptr && *at != kNotKept) {
    *at = kUnknown;  // wherever the end was
  }
  return r;
}

DosReply Dos::SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin) {
  int fd = HostFd(handle);
  if (fd < 0) return {kInvalidHandle, 0};
  if (origin > dos::kSeekFromEnd) return {kInvalidFunction, 0};
  const int whence = origin == dos::kSeekFromStart  ? SEEK_SET
                     : origin == dos::kSeekFromHere ? SEEK_CUR
                                                    : SEEK_END;
  std::int64_t* kept = PositionForUse(handle);
  const std::int64_t known = kept != nullptr ? *kept : -1;
  // Already there, or asked where it is: the host need not be asked.
  if (known >= 0 &&
      ((whence == SEEK_SET && offset == known) || (whence == SEEK_CUR && offset == 0))) {
    return {0, static_cast<std::uint32_t>(known)};
  }
  // Only a move relative to here or the end can pass 4 GiB, and then has to be undone.
  const off_t before = whence == SEEK_SET ? -1 : known >= 0 ? known : lseek(fd, 0, SEEK_CUR);
  off_t at = lseek(fd, offset, whence);
  if (kept != nullptr && *kept != kNotKept) *kept = at < 0 ? kUnknown : at;
  if (at < 0) {
    // Devices have no position; DOS lets a program seek them all the same.
    if (errno == ESPIPE) return {0, 0};
    return {dos::DosCode(errno, dos::ErrnoUse::kName), 0};
  }
  // A DOS position has 32 bits; past 4 GiB it would wrap and read or cut a wrong place.
  // DOS has no code for a file it cannot address, so this is refused as access denied, and
  // the position stays where it was.
  if (at > off_t{UINT32_MAX}) {
    if (before >= 0) lseek(fd, before, SEEK_SET);
    if (kept != nullptr && *kept != kNotKept) *kept = before >= 0 ? before : kUnknown;
    return {kAccessDenied, 0};
  }
  return {0, static_cast<std::uint32_t>(at)};
}

DosReply HandleCalls::ReadAt(std::uint16_t handle, std::uint32_t offset, char* buffer,
                             std::uint16_t count) {
  const DosReply here = SeekHandle(handle, 0, dos::kSeekFromHere);
  if (here.error != 0) return here;
  DosReply r = SeekHandle(handle, static_cast<std::int32_t>(offset), dos::kSeekFromStart);
  if (r.error == 0) r = ReadHandle(handle, buffer, count);
  const DosReply back =
      SeekHandle(handle, static_cast<std::int32_t>(here.value), dos::kSeekFromStart);
  return r.error == 0 && back.error != 0 ? DosReply{back.error, 0} : r;
}

DosReply Dos::ReadAt(std::uint16_t handle, std::uint32_t offset, char* buffer,
                     std::uint16_t count) {
  const int fd = HostFd(handle);
  if (fd < 0) return {kInvalidHandle, 0};
  PositionForUse(handle);  // used: the size its open saw is no longer the latest
  for (;;) {
    const ssize_t n = pread(fd, buffer, count, offset);
    if (n >= 0) return {0, static_cast<std::uint32_t>(n)};
    if (errno == ESPIPE) return HandleCalls::ReadAt(handle, offset, buffer, count);  // a device
    if (errno == EBADF) return {kAccessDenied, 0};  // a handle of ours, without read access
    if (errno != EINTR) return {dos::DosCode(errno, dos::ErrnoUse::kRead), 0};
  }
}

std::uint16_t Dos::ReachesEnd(std::uint16_t handle) {
  const auto it = handles_.find(handle);
  // A device, or a standard handle: asked by moving there.
  if (it == handles_.end() || it->second.host_path.empty()) return HandleCalls::ReachesEnd(handle);
  // The size the open just saw at its name, else the file's own.
  std::int64_t size = TakeSizeSeen(handle);
  struct stat st {};
  if (size < 0 && fstat(it->second.file.fd(), &st) != 0) {
    return dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  if (size < 0) size = st.st_size;
  return size > std::int64_t{UINT32_MAX} ? kAccessDenied : 0;
}

std::uint16_t Dos::TestWriters(std::string_view name) {
  // The name's own spelling is opened first; only when that is not there is it looked up.
  for (const dos::LeafLookup leaf : {dos::LeafLookup::kTentative, dos::LeafLookup::kLookUp}) {
    const dos::HostName h = names_.Resolve(name, leaf);
    if (h.error != 0 || !h.exists || h.device || h.dir_form) return 0;
    // Read-only, and without waiting on anyone's lease: only the question is asked here.
    const int held = dos::HeldDirectory(dos::DirectoryOf(h.path));
    const int fd = openat(held >= 0 ? held : AT_FDCWD,
                          held >= 0 ? dos::LeafOf(h.path).c_str() : h.CallPath().c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && h.tentative && (errno == ENOENT || errno == ENOTDIR)) continue;
    if (fd < 0) return 0;  // the append's own open says what is wrong
    // No lease is had on anything but a regular file, which then has no writers to ask of.
    const int writers = dos::WritersByLease(fd);
    close(fd);
    // Where no lease can be had, the descriptors of the others are looked at before the write.
    return writers > 0 ? static_cast<std::uint16_t>(writers) : 0;
  }
  return 0;
}

std::uint16_t Dos::HoldAsOnlyWriter(std::uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.host_path.empty()) return 0;  // no file of anyone's
  return dos::NoOtherWriter(it->second.file.fd(), &it->second.held_alone);
}

void Dos::LetOthersOpen(std::uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.host_path.empty()) return;
  dos::EndLease(it->second.file.fd());
  it->second.held_alone = false;
}

bool Dos::HeldAlone(std::uint16_t handle) const {
  const auto it = handles_.find(handle);
  return it != handles_.end() && it->second.held_alone;
}

std::uint16_t Dos::CloseHandle(std::uint16_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return handle <= kStdErr ? 0 : kInvalidHandle;
  HandleEntry open = std::move(it->second);
  handles_.erase(it);
  if (open.whole) return CloseWhole(open);
  // What was written is on the disk before anyone is told it is done; a file this handle
  // made is not on the disk until its directory says so.
  std::uint16_t synced = 0;
  // Only a regular file has a name here; a device has nothing to sync.
  if (open.written && !open.scratch && !open.host_path.empty()) {
    synced = dos::SyncData(open.file.fd());
    if (synced == 0 && open.created) synced = dos::SyncDirectory(ParentOf(open.host_path));
  }
  if (open.scratch) {
    // Kept for its move, where a failed write shows in the sync before the rename. (The
    // name is this handle's own: made exclusively, it was no other file then.)
    if (auto own = scratch_.find(open.host_path); own != scratch_.end()) {
      own->second.kept = std::move(open.file);
      return 0;
    }
  }
  // Some file systems report a failed delayed write only here; that data is lost.
  const int err = open.file.Close();
  if (err == EIO || err == ENOSPC || err == EDQUOT) return kDiskWriteError;
  return synced;
}

std::uint16_t Dos::CloseWhole(HandleEntry& open) {
  const int fd = open.file.fd();
  std::uint16_t code = open.write_failed ? kDiskWriteError : 0;
  if (code == 0 && open.written) code = dos::SyncData(fd);
  if (open.unnamed) {
    // Linked to its name only now, and never over one made meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (code == 0 && linkat(AT_FDCWD, self.c_str(), open.dir.fd(),
                            dos::LeafOf(open.host_path).c_str(), AT_SYMLINK_FOLLOW) != 0) {
      code = errno == EEXIST ? kFileExists : dos::DosCode(errno, dos::ErrnoUse::kPathPart);
    }
  } else if (struct stat st{};
             code != 0 && fstat(fd, &st) == 0 &&
             dos::StillNamedAt(st, open.dir.fd(), dos::LeafOf(open.host_path), false)) {
    // Named at its making: what holds no whole text goes.
    unlinkat(open.dir.fd(), dos::LeafOf(open.host_path).c_str(), 0);
  }
  if (code == 0) code = dos::SyncDirectory(open.dir.fd());
  const int err = open.file.Close();
  if (code == 0 && (err == EIO || err == ENOSPC || err == EDQUOT)) code = kDiskWriteError;
  return code;
}

}  // namespace platform
