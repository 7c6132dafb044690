#include "dos/dir_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "dos/dos_spellings.h"
#include "dos/host_files.h"

namespace platform::dos {

namespace {

constexpr std::size_t kReadBytes = 32768;

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Two changes close together can leave a directory's times as they were after the first,
// so a listing is kept only when the last change lies clearly before the moment it was
// read: then any later change must show as a new time.
bool SettledBefore(const struct stat& st, const timespec& read_at, std::int64_t fine_ns,
                   std::int64_t whole_ns) {
  const bool whole_seconds = st.st_mtim.tv_nsec == 0 || st.st_ctim.tv_nsec == 0;
  const std::int64_t margin = whole_seconds ? whole_ns : fine_ns;
  const std::int64_t latest = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  return latest + margin < Nanoseconds(read_at);
}

}  // namespace

const std::vector<DirListings::Entry>* DirListings::Kept(const struct stat& st) const {
  for (const Listing& l : listings_) {
    if (l.dev == st.st_dev && l.ino == st.st_ino && Same(l.mtime, st.st_mtim) &&
        Same(l.ctime, st.st_ctim)) {
      return &l.entries;
    }
  }
  return nullptr;
}

bool DirListings::HasListingOf(const std::string& path) const {
  for (const Listing& l : listings_) {
    if (l.path == path) return true;
  }
  return false;
}

const std::string* DirListings::ExactDir(const std::string& key, struct stat* st) {
  for (auto it = ways_.begin(); it != ways_.end(); ++it) {
    if (it->key != key) continue;
    if (!it->exact) return nullptr;
    if (st == nullptr || (stat(it->host_path.c_str(), st) == 0 && S_ISDIR(st->st_mode))) {
      return &it->host_path;
    }
    ways_.erase(it);  // gone or changed: the next lookup goes part by part
    return nullptr;
  }
  return nullptr;
}

bool DirListings::KeptInexact(const std::string& key) const {
  for (const ExactWay& w : ways_) {
    if (w.key == key) return !w.exact;
  }
  return false;
}

void DirListings::KeepWay(std::string key, std::string host_path, bool exact) {
  operation_.Hold(host_path);
  for (ExactWay& w : ways_) {
    if (w.key == key) {
      w.host_path = std::move(host_path);
      w.exact = exact;
      return;
    }
  }
  if (ways_.size() == kMaxWays) ways_.erase(ways_.begin());
  ways_.push_back({std::move(key), std::move(host_path), exact});
}

const std::string* DirListings::HeldWay(const std::string& key, bool* exact) const {
  for (const ExactWay& w : ways_) {
    if (w.key != key) continue;
    if (HeldDirectory(w.host_path) < 0) return nullptr;
    if (exact != nullptr) *exact = w.exact;
    return &w.host_path;
  }
  return nullptr;
}

const std::string* DirListings::HeldWayOnTheWay(const std::string& key, std::size_t& key_length,
                                                bool& exact) const {
  const ExactWay* best = nullptr;
  for (const ExactWay& w : ways_) {
    if (w.key.size() < key.size() && key[w.key.size()] == '\\' && key.starts_with(w.key) &&
        (best == nullptr || w.key.size() > best->key.size()) && HeldDirectory(w.host_path) >= 0) {
      best = &w;
    }
  }
  if (best == nullptr) return nullptr;
  key_length = best->key.size();
  exact = best->exact;
  return &best->host_path;
}

const std::vector<DirListings::Entry>* DirListings::Entries(const std::string& path,
                                                            const struct stat* st, int held) {
  if (st != nullptr) {
    if (const std::vector<Entry>* kept = Kept(*st)) return kept;
  }
  // The moment before the read, taken before the times it is compared with.
  timespec read_at{};
  if (clock_gettime(CLOCK_REALTIME, &read_at) != 0) read_at = {};
  // Read straight through getdents64: opendir's own fstat would come on top of ours.
  const int fd = openat(held >= 0 ? held : AT_FDCWD, held >= 0 ? "." : path.c_str(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return nullptr;
  ++reads_;
  struct stat now {};
  const bool known = fstat(fd, &now) == 0;
  Listing listing;
  // Aligned for the records, and not cleared: only what the kernel fills is touched.
  const auto buffer = std::make_unique_for_overwrite<std::uint64_t[]>(kReadBytes / 8);
  char* const bytes = reinterpret_cast<char*>(buffer.get());
  ssize_t n;
  while ((n = getdents64(fd, bytes, kReadBytes)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(bytes + at);
      at += e->d_reclen;
      std::optional<std::string> dos_name = DosSpelling(e->d_name);
      if (dos_name) {
        listing.entries.push_back({FoldedName(*dos_name), e->d_name, e->d_type == DT_DIR});
      }
    }
  }
  close(fd);
  // What was read before a failure is searched, but never kept.
  if (n < 0 || !known || !SettledBefore(now, read_at, settle_fine_ns_, settle_whole_ns_)) {
    fresh_ = std::move(listing);
    return &fresh_.entries;
  }
  listing.path = path;
  listing.dev = now.st_dev;
  listing.ino = now.st_ino;
  listing.mtime = now.st_mtim;
  listing.ctime = now.st_ctim;
  for (Listing& l : listings_) {
    if (l.dev == listing.dev && l.ino == listing.ino) {
      l = std::move(listing);
      return &l.entries;
    }
  }
  if (listings_.size() == kMaxListings) listings_.erase(listings_.begin());
  listings_.push_back(std::move(listing));
  return &listings_.back().entries;
}

}  // namespace platform::dos
