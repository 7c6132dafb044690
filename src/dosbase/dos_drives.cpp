/*
 * Turns a setting such as C=/srv/dos/c;D=/srv/bbs into a table of host directories indexed by
 * drive letter, and looks it up in both directions. Parse resolves each directory once, so later
 * lookups only compare strings. An empty table entry means the letter is no drive.
 */
#include "dosbase/dos_drives.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

namespace platform::dos {

namespace {

int Index(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};

}  // namespace

// The character after the root must be a separator, so /srv/dos does not hold /srv/dos2. "/" needs
// its own case because it already ends in one. An empty root would match every absolute path, so
// callers must skip it.
bool IsUnder(std::string_view host_path, std::string_view root) {
  if (root == "/") return !host_path.empty() && host_path.front() == '/';
  return host_path.substr(0, root.size()) == root &&
         (host_path.size() == root.size() || host_path[root.size()] == '/');
}

DriveMap DriveMap::Default() {
  DriveMap map;
  map.roots_[Index('C')].assign(1, '/');
  return map;
}

std::optional<DriveMap> DriveMap::Parse(std::string_view value, std::string& error) {
  DriveMap map;
  bool any = false;
  while (!value.empty()) {
    const std::size_t cut = value.find(';');
    const std::string_view entry = value.substr(0, cut);
    // Without the npos test, cut + 1 would wrap to 0 and the loop would never end.
    value = cut == std::string_view::npos ? std::string_view() : value.substr(cut + 1);
    if (entry.empty()) continue;  // "C=/a;;D=/b" or a trailing ';'
    // Every message names the entry it refuses.
    std::string bad = "bad entry \"";
    bad.append(entry).append("\": ");
    const int index = Index(entry[0]);
    if (entry.size() < 3 || index < 0 || entry[1] != '=' || entry[2] != '/') {
      error = bad.append(
          "each entry is a drive letter, '=' and an absolute directory, as in "
          "C=/srv/dos/c;D=/srv/bbs");
      return std::nullopt;
    }
    if (!map.roots_[index].empty()) {
      error =
          bad.append("drive ").append(1, static_cast<char>('A' + index)).append(": is given twice");
      return std::nullopt;
    }
    const std::string dir(entry.substr(2));
    // Links and ".." are resolved here because IsUnder compares plain text.
    std::unique_ptr<char, FreeDeleter> real(realpath(dir.c_str(), nullptr));
    struct stat st {};
    if (!real || stat(real.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      error = bad.append(dir).append(" is no directory");
      return std::nullopt;
    }
    map.roots_[index] = real.get();
    any = true;
  }
  if (!any) {
    error = "names no drive; give at least one, as in C=/srv/dos/c";
    return std::nullopt;
  }
  return map;
}

const std::string& DriveMap::Root(char letter) const {
  // Gives the returned reference something that outlives the call when the letter is invalid.
  static const std::string kNone;
  const int index = Index(letter);
  return index < 0 ? kNone : roots_[index];
}

char DriveMap::DriveOf(std::string_view host_path) const {
  char best = 0;
  std::size_t best_len = 0;
  for (int i = 0; i < kDriveCount; ++i) {
    const std::string& root = roots_[i];
    if (root.empty() || !IsUnder(host_path, root)) continue;
    // Strictly longer, so when two letters share one directory the earlier letter wins.
    if (best == 0 || root.size() > best_len) {
      best = static_cast<char>('A' + i);
      best_len = root.size();
    }
  }
  return best;
}

std::string DriveMap::Describe() const {
  std::string out;
  for (int i = 0; i < kDriveCount; ++i) {
    if (roots_[i].empty()) continue;
    if (!out.empty()) out += ';';
    out += static_cast<char>('A' + i);
    out += '=';
    out += roots_[i];
  }
  return out;
}

}  // namespace platform::dos
