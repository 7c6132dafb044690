#pragma once
// What a shared Linux host needs beyond DOS's own rules: seeing opens that took no lock,
// making what is reported done durable, giving new files and directories to the game's
// owner, and telling whether a file is still what was read from it.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct XXH3_state_s;

namespace platform::dos {

// Whether any other descriptor of the regular file open in `fd` is open, in this process or
// another, whatever locks it took: 0 when none is, 5 when one is. A write lease answers
// this (the kernel grants it only while no other descriptor is open) and, while held, keeps
// new opens waiting; it stays on `fd` until `fd` closes. Where no lease can be had (a file
// of another owner without the right to lease it, a network file system) the open
// descriptors listed in /proc are looked through instead, skipping `fd` itself; only the
// processes this user may look into are seen there.
// `leased`, when given, tells whether a lease was taken (see LeaseIntact).
std::uint16_t OnlyOpenHere(int fd, bool* leased = nullptr);
// The lease OnlyOpenHere took on `fd` is still whole: nobody has begun to open the file
// since. An open that meets the lease waits for it and then opens the file it looked up,
// so a file about to be renamed away or erased must be put back when this is false.
bool LeaseIntact(int fd);
// Gives the write lease on `fd` up, the descriptor staying open.
void EndLease(int fd);

// For an append through `fd` (open for writing): whether any other descriptor of its file
// is open for writing, in this process or another, whatever locks it took. Such a program
// (a DOS program under an emulator that takes no locks) writes at the end it noted, over
// what is appended now. 0 when none is, 5 when one is; readers do not count. Where nobody
// else has the file open at all, a write lease is taken on `fd` (then `leased`): every new
// open of the file waits until EndLease, so none notes an end before the append is done.
// Otherwise the flags of the open descriptors in /proc/*/fdinfo tell, skipping `fd`; only
// the processes this user may look into are seen there.
std::uint16_t NoOtherWriter(int fd, bool* leased = nullptr);
// Whether any descriptor of the file open read-only in `fd` is open for writing anywhere,
// this process included, as a read lease tells it (taken and given up at once; the kernel
// grants it only while there is none, whoever holds it, mappings too): 5 when one is, 0 when
// none is, -1 where no lease can be had (a file of another owner without the right to
// lease it, a file system without leases). Our own open for writing would break it, so it
// is asked before the file is opened for the append.
int WritersByLease(int fd);
// The open descriptors of every process this user may look into, as `fuser` finds them,
// this one's included: `seen` gets the process's and the descriptor's names in /proc and
// the directory of the descriptors, which holds that name (a link to the open file). The
// walk ends where `seen` says true, and then says true itself.
bool AnyDescriptor(const std::function<bool(const char* pid, int fds, const char* fd)>& seen);
// Whether the descriptor `fd` of process `pid` (names in /proc) is open for writing.
bool DescriptorWrites(const std::string& pid, const std::string& fd);

// Durability: the file's data (and its size), and a directory's entries. 0, or 101 when the
// host reports the write failed; a file system that cannot sync a kind of file is no error.
std::uint16_t SyncData(int fd);
std::uint16_t SyncDirectory(const std::string& dir_path);
// The directory part of a host path ("/" for a file at the root).
std::string DirectoryOf(const std::string& path);

// A file or directory just made by this program, in the directory `dir_fd`: run as root, it takes
// the owner and group of that directory, so the game running as its own user can go on writing it;
// a new file's permission bits are those of `like_mode` when it is not 0 (a sibling of its kind),
// else what the umask left. Failures here leave the new entry as made; false only when the new file
// cannot even be asked what it is. `made`, when given, gets its stat as it was made (its device and
// inode are what matter).
bool AdoptNew(int fd, int dir_fd, mode_t like_mode, struct stat* made = nullptr);
// The permission bits of a regular file in the directory `dir_fd` (not a link) whose name ends with
// `extension` (".DAT", case ignored), other than `except`, with the owner's write bit; 0
// when there is none.
mode_t SiblingMode(int dir_fd, const std::string& extension, const std::string& except);

// A directory opened for one operation, which makes, opens, moves and erases every name of
// it relative to this descriptor: a directory on the way that is swapped for another (or for
// a link) meanwhile cannot lead any of those calls elsewhere. A link on the way to it is
// followed only where its owner is root, this user, or the owner of the directory it leads
// to: another user's link cannot lead a root run into a directory that user may not write.
// The descriptor this process holds of the directory (HeldDirectory) is used where there is one.
class DirRef {
 public:
  DirRef() = default;
  DirRef(DirRef&& other) noexcept;
  DirRef& operator=(DirRef&& other) noexcept;
  DirRef(const DirRef&) = delete;
  DirRef& operator=(const DirRef&) = delete;
  ~DirRef() { Close(); }
  // 0; 3 where there is no such directory; 5 for a link on the way that is not followed,
  // or a directory this user may not enter. A directory below one the operation holds is
  // opened from the nearest held one, not by its path.
  std::uint16_t Open(const std::string& dir_path);
  void Close();
  // A descriptor of its own of the same directory, for a use that outlasts this one's.
  DirRef Copy() const;
  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// The last part of a host path, as a name in its directory.
std::string LeafOf(const std::string& path);

// The directory at `dir_path` opened (read-only where it may be read, else for its path
// alone) under DirRef's rule for links on the way; -1 with errno, EPERM for a link refused.
int OpenDirectory(const std::string& dir_path);
// The same for `name` (one part, or a relative path) in the directory open as `at`.
int OpenDirectoryIn(int at, const std::string& name);
// The first link on the way to `path` that DirRef would not follow, said as it is (the
// link, its owner, where it leads and that one's owner); empty when there is none.
std::string RefusedLinkOn(const std::string& path);
// fsync of a directory opened by DirRef (one opened for its path alone is reopened).
std::uint16_t SyncDirectory(int dir_fd);

// Held by a run of this program from reading a file of a directory to changing it: another
// run waits, so two runs never both act on what they read before the other's change (two
// installs writing the module twice). An exclusive flock of the directory, which every user
// that can read the directory can take and no file of it carries. Only runs of this program
// take it; the game's programs are kept apart by the sharing claims and the checks.
class UpdateLock {
 public:
  UpdateLock() = default;
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  ~UpdateLock() { Release(); }
  // 0; 5 when another run keeps it past `wait_ms`. A file system without locks grants it,
  // and so does a directory that is not there (then `no_dir`, when given, is set).
  std::uint16_t Take(const std::string& dir_path, int wait_ms, bool* no_dir = nullptr);
  void Release();

 private:
  friend int HeldDirectory(const std::string& dir_path);
  int fd_ = -1;
  bool owned_ = false;  // false: the descriptor is the operation's (OperationDirs)
  std::string path_;
  UpdateLock* next_ = nullptr;  // the other locks held, newest first
};

// The directories one operation of this process works in (one dialogue step, from the key
// that starts it to the next wait for a key, or one command), each opened once, at the
// first lookup that reaches it, and held until the operation ends. Meanwhile its names are
// looked up, opened, made and moved through that descriptor, and the way to it is not
// looked up again: whatever the way leads to meanwhile, the operation's files all stay in
// the directories it began in. Between operations (the sysop may move directories while a
// key is awaited) every way is checked again.
class OperationDirs {
 public:
  OperationDirs() = default;
  OperationDirs(const OperationDirs&) = delete;
  OperationDirs& operator=(const OperationDirs&) = delete;
  ~OperationDirs() { End(); }

  // An operation begins: directories are held from now on. An operation under way ends first.
  void Begin();
  // Closes every directory held; until the next Begin, nothing is held.
  void End();
  bool Active() const { return active_; }
  // Holds the directory at `dir_path`, opened by DirRef's rule for links (from the nearest
  // held directory above it); its descriptor, or -1 where it cannot be opened so (then nothing is
  // held, and the way is looked up as between operations). One held already is served.
  int Hold(const std::string& dir_path);

 private:
  struct Held {
    std::string path;
    int fd;
  };
  friend int HeldDirectory(const std::string& dir_path);
  bool active_ = false;
  std::vector<Held> held_;
  OperationDirs* next_ = nullptr;  // the other operations' holds, newest first
};

// The descriptor of `dir_path` that this process holds for the operation under way (an
// update lock's, else OperationDirs'), or -1: a lookup, open or sync in the directory the
// operation works in goes through it rather than the directory's path.
int HeldDirectory(const std::string& dir_path);

// What a file held when it was read: changed by anyone (even to the same size), it is no
// longer equal.
struct Fingerprint {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};
// Read through `fd` without moving its position. 0 or the DOS code of a failed read.
std::uint16_t TakeFingerprint(int fd, Fingerprint& out);

// A fingerprint's hash (XXH3, 64 bits) taken of a file's bytes from its start as a reading
// meets them, so that the bytes read need not be read again to tell what was read.
class FingerprintHash {
 public:
  FingerprintHash();
  ~FingerprintHash();
  FingerprintHash(const FingerprintHash&) = delete;
  FingerprintHash& operator=(const FingerprintHash&) = delete;

  // The next `n` bytes of the file.
  void Add(const void* bytes, std::size_t n);
  // Back to the file's start: nothing taken.
  void Reset();
  std::uint64_t Bytes() const { return bytes_; }
  std::uint64_t Digest() const;

 private:
  XXH3_state_s* state_;
  std::uint64_t bytes_ = 0;
};

// The fingerprint of the file open in `fd` whose first bytes `hash` has taken: the rest is
// read now (without moving the position), as far as the size it has now.
std::uint16_t FinishFingerprint(int fd, FingerprintHash& hash, Fingerprint& out);

}  // namespace platform::dos
