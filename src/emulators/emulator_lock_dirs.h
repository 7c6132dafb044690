#pragma once
// The directories of a dosemu2 lock root, walked as a program running as root must walk a
// place where others may write: every level opened from the one above it, no link
// followed, and each level trusted only when nobody but its owner (this user or root) can
// change what is in it. A link or a stranger's directory there could otherwise send our
// renames and removals anywhere on the host.

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace platform::dos {

// A descriptor that closes itself.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// No user beyond this one and root whose lock directories are trusted.
constexpr uid_t kNoFileOwner = static_cast<uid_t>(-1);

// Why `st` (as lstat sees it) is no directory to keep locks in, or empty when it is one:
// it must be a directory, not a link, owned by this user, root or `file_owner`, and
// writable by no one else. `file_owner` owns the game's file whose dosemu2 root this is,
// and can change that file anyway. A lock root may be writable by everyone when it is
// sticky, as /tmp is (dosemu2 kept its locks in /tmp itself before it had a root of its
// own): nobody else can move or remove what we put there, and every group in it is checked
// on its own.
std::string LockDirDistrust(const struct stat& st, bool is_root, uid_t file_owner = kNoFileOwner);

// Opens the lock root `path` (links on the way to it may be followed, the root itself is
// not) or the directory `name` of the open directory `at`, and checks that it can be
// trusted, with what fstat found there in `seen` when given. The descriptor, or -1 with
// errno: ENOENT when there is none, EPERM when it is not to be trusted (with `why` said when
// given), another errno when it cannot be opened.
int OpenLockRoot(const std::string& path, std::string* why = nullptr,
                 uid_t file_owner = kNoFileOwner, struct stat* seen = nullptr);
int OpenLockDir(int at, std::string_view name, std::string* why = nullptr,
                uid_t file_owner = kNoFileOwner, struct stat* seen = nullptr);

// A name not yet taken for `make` (mkdirat, linkat, or openat with O_EXCL): `stem` and six
// random letters or digits, as mkdtemp and mkstemp make them. -1 with errno when none could
// be made, otherwise what `make` returned. The letters only need to differ from names
// already there (a clash is tried again), so they come from a generator seeded once.
template <typename Make>
int MakeUnique(const std::string& stem, std::string& name, Make make);
std::string RandomTail();

// Removes the private directories (a lock being made: `<name>.XXXXXX`, with one owner file
// in it) that their makers left in the root `root_fd` when they died before putting them
// in place. dosemu2's rule decides: an owner file that nobody holds locked has no living
// owner. A directory is left alone unless it is ours (this user's, or `ours`: the user the
// run gives what it makes in this root), has the form and mode dosemu2 gives it, holds
// nothing but owner files of processes that are gone (or nothing at all), and has not
// changed for a while: a maker that is alive may be between making it and locking its
// owner file.
void CollectDeadPrivateDirs(int root_fd, uid_t ours);

template <typename Make>
int MakeUnique(const std::string& stem, std::string& name, Make make) {
  for (int tries = 0; tries < 100; ++tries) {
    name = stem + RandomTail();
    const int rc = make(name.c_str());
    if (rc >= 0 || errno != EEXIST) return rc;
  }
  return -1;
}

}  // namespace platform::dos
