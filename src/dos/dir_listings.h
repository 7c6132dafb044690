#pragma once
// The directories a run has read to find names without regard to case. Every DOS path is
// resolved again at each file operation, and an upper-cased path like C:\TMP\GAME has no
// exact host spelling, so without memory each operation would read every directory on the
// way. A listing is served only while the directory is the one that was read (device and
// inode) and unchanged since (its modification and change times to the nanosecond, from a
// stat taken for this use); anything else reads it afresh.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_files.h"

namespace platform::dos {

class DirListings {
 public:
  struct Entry {
    std::string folded;      // the entry's code page 437 name with its letters upper-cased
    std::string host;        // the entry's own spelling
    bool directory = false;  // the directory itself says it is one (no link)
  };

  // The entries of directory `path`, which a stat just now found as `st` (null: none was
  // taken, where no listing of it is kept); null when the directory cannot be read. Entries
  // without a code page 437 name are left out: no DOS name can reach them. The result stays
  // valid until the next call. `held`, when not -1, is a descriptor of that directory to
  // read it through.
  const std::vector<Entry>* Entries(const std::string& path, const struct stat* st, int held = -1);

  // The listing kept of the directory that a stat just now found as `st`, when it is still
  // that directory as it was read; null otherwise (nothing is read).
  const std::vector<Entry>* Kept(const struct stat& st) const;

  // Whether a listing of the directory at `path` is kept (it may be out of date).
  bool HasListingOf(const std::string& path) const;

  // How many directories were read from the disk.
  unsigned Reads() const { return reads_; }

  // Directories reached by exact spellings alone, by a key their resolver makes of the way
  // there: the host path the way led to. With every part on the way under its own spelling,
  // a lookup part by part takes the same way whenever it succeeds, so one stat stands for a
  // stat of each part: the path is served while a stat of it (into `st`) still finds a
  // directory. Without `st` it is served unchecked, for a caller that opens a name in it
  // and looks the whole name up after all when that open fails.
  const std::string* ExactDir(const std::string& key, struct stat* st);
  // A way kept under `key` was found with a part not under its own spelling.
  bool KeptInexact(const std::string& key) const;
  // Any way found to a directory (by exact spellings or not), kept for the operation that
  // works in it: served, unchecked, only while this process holds the directory it led to
  // for the operation under way (HeldDirectory: the operation's own, or an update lock's).
  // That operation acts through the held descriptor, whatever the way leads to now, so
  // looking the way up again could only lead it elsewhere.
  // `exact`, when given, tells whether every part on it was found under its own spelling.
  const std::string* HeldWay(const std::string& key, bool* exact = nullptr) const;
  // The longest way kept and held so whose key begins `key` and ends at a separator of it
  // (the way to a directory on the way `key` stands for), with its key's length; null when
  // there is none.
  // `exact` tells whether every part on it was found under its own spelling.
  const std::string* HeldWayOnTheWay(const std::string& key, std::size_t& key_length,
                                     bool& exact) const;
  // Keeps a way for both; `exact` when every part on it was found under its own spelling.
  // Within an operation the directory it leads to is held from now on.
  void KeepWay(std::string key, std::string host_path, bool exact);

  // The operation's directories (see OperationDirs); none are held between operations.
  OperationDirs& Operation() { return operation_; }

  // How long after a directory's last change a listing of it may be kept: two changes
  // within one tick of the file system's clock can leave the same times. Tests that wait
  // for the next tick themselves set 0, so the listings of their new directories are kept.
  void SetSettleTime(std::int64_t fine_ns, std::int64_t whole_seconds_ns) {
    settle_fine_ns_ = fine_ns;
    settle_whole_ns_ = whole_seconds_ns;
  }

 private:
  struct Listing {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    timespec ctime{};
    std::vector<Entry> entries;
  };
  // Enough for every directory on the paths of one game; more are read afresh.
  static constexpr std::size_t kMaxListings = 32;

  struct ExactWay {
    std::string key;
    std::string host_path;
    bool exact = true;
  };
  static constexpr std::size_t kMaxWays = 16;

  std::vector<Listing> listings_;
  std::vector<ExactWay> ways_;
  OperationDirs operation_;
  Listing fresh_;  // a listing read but not kept
  unsigned reads_ = 0;
  // Local file systems stamp from the kernel's tick clock, at most a tick (10 ms) behind
  // the real one; those that keep whole seconds (FAT keeps two) need more.
  std::int64_t settle_fine_ns_ = 100'000'000;
  std::int64_t settle_whole_ns_ = 3'000'000'000;
};

}  // namespace platform::dos
