#pragma once
// Inside the dosemu2 scheme: a lock root as one run uses it, and one lock taken there.
//
// What dosemu2 reads of a lock is the flock() on its directory, `<root>/<group>/<name>`;
// the owner files in it (`LCK..<pid>_XXXXXX`, each locked by a living owner) only keep the
// directory from being removed while someone is using it, and tell a dead owner's from a
// living one's. dosemu2 makes a group when it is missing, puts a new lock directory in place
// by renaming a private one over it (which replaces one that is empty), joins one that is
// not empty by moving its owner file in, and reads an empty directory that nobody locks as
// free, removing it; its own are seen empty between their last owner's leaving and their
// removal.
//
// So our locks take fewer steps and still read the same. Where there is no directory, ours
// is made in place and our owner file linked in before it is locked (dosemu2 replacing or
// removing it while it is empty is seen, and we look again). Between opens a run keeps the
// groups and the lock directories it let go of, unlocked but with our owner file still in
// them, so that nobody removes or replaces them meanwhile: dosemu2 reads them as free and
// joins them as it joins any. All our owner files are hard links of one file, made
// nameless (O_TMPFILE) and locked for as long as we live; where links cannot be made, each
// lock has an owner file of its own, made in a private directory and moved as dosemu2
// makes and moves its own. At the end of the run the lock directories are removed as
// dosemu2 removes its own, and then each group that this leaves empty, as dosemu2's close
// removes it whoever made it; a run that dies leaves dead owners' files, which dosemu2
// clears as it clears any,
// and which the next run sweeps away with every other lock directory that only the dead
// still hold.
//
// A root may be another user's: dosemu2 keeps its locks under the user it runs as, and the
// game's nodes run as the owner of the game's files. What a root run makes there is given
// to that user, so that its dosemu2 can take, clear and remove it as its own.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulators/emulator_lock_dirs.h"

namespace platform::dos {

enum class Dosemu2Group { kMarkers, kMutexes };  // dosemu2_sh and dosemu2_ex

enum class Dosemu2Held { kFree, kHeld };

// A lock root opened for this run, shared by the locks taken in it.
class Dosemu2Root {
 public:
  // The root at `path`, opened without following a link there and trusted
  // (LockDirDistrust, with `file_owner` for a root of the owner of a game file); nullptr
  // with errno otherwise (ENOENT when there is none).
  static std::shared_ptr<Dosemu2Root> Open(const std::string& path,
                                           uid_t file_owner = kNoFileOwner);
  Dosemu2Root(const Dosemu2Root&) = delete;
  Dosemu2Root& operator=(const Dosemu2Root&) = delete;
  // Removes what the run kept here (see above), unless abandoned.
  ~Dosemu2Root();

  int fd() const { return fd_.get(); }
  // Whether `st`, what lstat finds at the root's path now, is still the directory that was
  // opened, with the owner and mode it had then. A root moved away and replaced (by a link,
  // say) or opened to others since is not.
  bool Same(const struct stat& st) const;
  // At the start of each claim: each group, where there is one, still in place and to be
  // trusted. 0, or the errno that refuses the claim (EPERM: not to be trusted).
  int CheckGroups();
  // Clears what processes that are gone left in the root: every lock directory of a group
  // that holds nothing but dead owners' files, as dosemu2's own test removes one it finds
  // free, and the private directories of makers that died (CollectDeadPrivateDirs). No lock
  // is taken, so that nobody's test meets ours: a holder always has its living owner file in
  // its directory, from before it locks it until it lets go. One found empty is removed
  // only once it has been so for a while (a maker may be about to move in). After
  // CheckGroups, with `root_links` the root's link count as lstat found it for this claim:
  // a directory whose count says it holds no directory but its groups is not read.
  void Sweep(nlink_t root_links);
  // The root is no longer used (it was replaced or can no longer be trusted): what was kept
  // in it stays as it is, since nothing should be removed through a place others may change.
  void Abandon() { abandoned_ = true; }

  // Whether anyone holds the lock `name` of `group`: a try for the exclusive lock that does
  // not wait, as dosemu2 tests. A name longer than dosemu2 could lock counts as held, as it
  // does for dosemu2; so does one that cannot be opened (it cannot be told free). A free
  // directory is removed (cleared of dead owners' files first when they are what keeps it),
  // as dosemu2's test removes its own, unless it is one we keep, or `taking` it.
  Dosemu2Held TestHeld(Dosemu2Group group, std::string_view name, bool taking = false);

 private:
  friend class Dosemu2Lock;
  // A lock directory we let go of, with our owner file in it.
  struct Kept {
    Dosemu2Group group;
    std::string name;
    OwnedFd fd;
    std::string owner;
    OwnedFd own_owner;
    bool others;  // others' owner files may be in it: collected when it is taken again
  };
  // What a group was when opened and checked: while it is unchanged it needs no new check.
  struct GroupState {
    OwnedFd fd;
    mode_t mode = 0;
    uid_t uid = 0;
    nlink_t links = 0;  // at the last check: 2 where it holds no directory
    void Set(int fd, const struct stat& st);
  };

  Dosemu2Root(int fd, const struct stat& st, uid_t file_owner);
  // What we make in another user's root becomes that user's, with the root's group. 0 or
  // an errno.
  int GiveAway(int made_fd) const;
  // Makes the group, already that user's when it is given away: dosemu2 making its locks
  // there never meets one it may not write in. 0 or an errno (EEXIST: there is one).
  int MakeGroup(const std::string& name) const;
  // The group's descriptor, made first when `make` and there is none; -1 with errno.
  int Group(Dosemu2Group group, bool make);
  void DropGroup(Dosemu2Group group) { groups_[Index(group)].fd.reset(); }
  static std::size_t Index(Dosemu2Group group) { return group == Dosemu2Group::kMarkers ? 0 : 1; }
  bool TooLong(std::string_view name) const;
  // Puts an owner file of ours into the directory `dir_fd` under a new name: a link to the
  // shared one; or where links cannot be made, and `dir_fd` is a private directory nobody
  // sees yet, a file of its own, held by `own`. 0 or an errno (ENOENT: that directory is
  // gone; EOPNOTSUPP: no links, and `dir_fd` is not private).
  int PlaceOwner(int dir_fd, bool private_dir, std::string& name, OwnedFd& own);
  // 0, or an errno; `links_` is cleared where the file system cannot make one.
  int MakeSharedOwner();
  // Takes the directory kept for `name` of `group` out of the kept ones; false if none.
  bool TakeKept(Dosemu2Group group, std::string_view name, Kept& out);
  // Whether a lock directory our release lets go of may be kept (none is kept under that
  // name yet, and there is room); if not, the release removes our owner file and then the
  // directory, as dosemu2's does.
  bool CanKeep(Dosemu2Group group, std::string_view name) const;
  void Keep(Kept kept) { kept_.push_back(std::move(kept)); }
  bool IsKept(Dosemu2Group group, std::string_view name) const;

  OwnedFd fd_;
  dev_t dev_;
  ino_t ino_;
  mode_t mode_;
  uid_t uid_;
  uid_t file_owner_;               // trusted besides this user and root
  uid_t give_uid_ = kNoFileOwner;  // what we make here is given to this user
  gid_t give_gid_ = 0;
  long name_max_;
  bool abandoned_ = false;
  GroupState groups_[2];
  std::string owner_stem_;  // LCK..<pid>_
  OwnedFd owner_fd_;        // the shared owner file, locked
  std::string owner_path_;  // how it is named for linkat: /proc/self/fd/N
  bool owner_linked_ = false;
  bool links_ = true;  // false once links could not be made
  std::vector<Kept> kept_;
};

// One dosemu2 lock of ours: our owner file in the lock's directory, that directory locked.
class Dosemu2Lock {
 public:
  Dosemu2Lock() = default;
  Dosemu2Lock(Dosemu2Lock&& other) noexcept;
  Dosemu2Lock& operator=(Dosemu2Lock&& other) noexcept;
  Dosemu2Lock(const Dosemu2Lock&) = delete;
  Dosemu2Lock& operator=(const Dosemu2Lock&) = delete;
  ~Dosemu2Lock() { Release(); }

  // Readies the lock `name` of `group` in `root`, shared or `exclusive`, all but locking it:
  // our owner file put into its directory (one we kept, another holder's, or one made for
  // it), which nobody can remove while our file is in it; without links, a private
  // directory made for it, with our owner file, locked. 0 or an errno (ENAMETOOLONG for a
  // name that dosemu2 could not lock in this root).
  int Prepare(const std::shared_ptr<Dosemu2Root>& root, Dosemu2Group group, std::string_view name,
              bool exclusive);
  // Takes it: its directory locked, or the private directory put in place whole (or its
  // owner file moved into another's that appeared meanwhile), waiting at most `wait_ms` for
  // a conflicting holder. 0 or an errno (EWOULDBLOCK: held; EPERM: the group or the lock
  // there is not to be trusted).
  int Publish(int wait_ms);
  // Clears dead owners' files from a lock directory that others had made (one we made
  // holds nothing but ours).
  void CollectDead() const;
  void Release();
  bool held() const { return state_ == State::kHeld; }

 private:
  enum class State { kNone, kPrivate, kFound, kHeld };
  void MoveFrom(Dosemu2Lock& other) noexcept;
  int Lock(int wait_ms);
  int PreparePrivate();

  std::shared_ptr<Dosemu2Root> root_;
  Dosemu2Group group_ = Dosemu2Group::kMarkers;
  std::string name_;
  bool exclusive_ = false;
  State state_ = State::kNone;
  bool others_ = false;  // others' owner files may be in the directory
  std::string private_name_;
  OwnedFd dir_fd_;  // the private directory, then the lock directory
  std::string owner_name_;
  OwnedFd own_owner_;  // an owner file of this lock's own, where links cannot be made
};

// Removes the owner files in the lock directory `lock_fd` whose owners have died: how many,
// and in `left`, when given, whether anything else is still in it.
int Dosemu2CollectDead(int lock_fd, bool* left = nullptr);

}  // namespace platform::dos
