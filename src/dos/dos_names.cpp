#include "dos/dos_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "dos/dos_errors.h"
#include "dos/dos_spellings.h"
#include "dos/host_files.h"
#include "dosbase/io_codes.h"

namespace platform::dos {

namespace {

using io_codes::kInvalidDrive;
using io_codes::kPathNotFound;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

using ascii::Upper;

// The DOS device names, with or without an extension, in any directory.
bool IsDevice(std::string_view part) {
  const std::string_view base = part.substr(0, part.find('.'));
  const std::string up = Upper(base);
  if (up == "NUL" || up == "CON" || up == "PRN" || up == "AUX") return true;
  return up.size() == 4 && (up.compare(0, 3, "COM") == 0 || up.compare(0, 3, "LPT") == 0) &&
         up[3] >= '1' && up[3] <= '4';
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

// One level up, but never above the drive's root.
void ToParent(std::string& path, const std::string& root) {
  if (path == root) return;
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos || cut == 0) {
    path.assign(1, '/');
  } else {
    path.resize(cut);
  }
  if (!IsUnder(path, root)) path = root;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return StatInHeld(path, st, true) == 0 && S_ISDIR(st.st_mode);
}

struct Lookup {
  std::uint16_t error = 0;
  bool found = false;
  std::string name;        // the entry's own spelling, or the host spelling of a new name
  bool exact = false;      // found under the spelling a lookup tries first
  bool directory = false;  // its directory's listing says it is a directory
  // What an lstat of the entry found, when it is no link: then it is what a stat would say.
  std::optional<struct stat> st;
};

// Where a directory's names are asked: through the descriptor this process holds of it
// for the operation under way (the directory the operation works in, whatever its path
// leads to now), else by its path.
struct AskedIn {
  int at;
  std::string name;
};
AskedIn In(const std::string& dir, const std::string& name) {
  const int held = HeldDirectory(dir);
  return held >= 0 ? AskedIn{held, name} : AskedIn{AT_FDCWD, Join(dir, name)};
}

bool Present(const std::string& dir, const std::string& name, int& err,
             std::optional<struct stat>& found) {
  struct stat st {};
  const AskedIn in = In(dir, name);
  if (fstatat(in.at, in.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISLNK(st.st_mode)) found = st;
    return true;
  }
  err = errno;
  return false;
}

// The single entry that is `component` without regard to case, into `out`.
Lookup MatchIgnoringCase(const std::vector<DirListings::Entry>& entries, std::string_view component,
                         Lookup& out) {
  const std::string folded = FoldedName(component);
  int matches = 0;
  const DirListings::Entry* match = nullptr;
  for (const DirListings::Entry& e : entries) {
    if (e.folded == folded) {
      ++matches;
      match = &e;
    }
  }
  if (matches == 1) {
    out.found = true;
    out.name = match->host;
    out.directory = match->directory;
  } else if (matches > 1) {
    // Access denied, not "not found": a caller that takes absence as leave to create must
    // not make a third spelling beside the two.
    out.error = io_codes::kAccessDenied;
  }
  return out;
}

// The entry of a listing that is `component`: its exact spelling first (in UTF-8, then as
// the bytes stand), else the single one without regard to case; `out.name` holds the UTF-8
// spelling.
Lookup MatchListed(const std::vector<DirListings::Entry>& entries, std::string_view component,
                   Lookup& out) {
  bool first_choice = true;
  for (const std::string& exact : {out.name, std::string(component)}) {
    for (const DirListings::Entry& e : entries) {
      if (e.host == exact) {
        out.found = true;
        out.exact = first_choice;
        out.name = exact;
        out.directory = e.directory;
        return out;
      }
    }
    first_choice = false;
  }
  return MatchIgnoringCase(entries, component, out);
}

// Exact spelling first (in UTF-8, then as the bytes stand); only when it is absent are the
// entries searched without case, and two or more such entries are refused rather than
// guessed between. `dir_st` is a stat of `dir` taken on the way here, if there is one.
// `absent`: the exact spelling was just asked for, and is not there. `list_first`: the way
// here went without regard to case, so this directory is listed rather than asked first.
Lookup Find(const std::string& dir, const std::optional<struct stat>& dir_st,
            std::string_view component, bool last, DirListings& listings, bool absent = false,
            bool list_first = false) {
  Lookup out;
  out.name = HostSpelling(component);
  // A listing kept from an earlier lookup, of the directory as it is now, answers without
  // asking the disk: the exact spelling is among its entries or is not there at all.
  std::optional<struct stat> here = dir_st;
  struct stat st_now {};
  if (!here && listings.HasListingOf(dir) && StatInHeld(dir, st_now, true) == 0) here = st_now;
  const std::vector<DirListings::Entry>* kept = here ? listings.Kept(*here) : nullptr;
  if (kept != nullptr) return MatchListed(*kept, component, out);
  if (list_first) {
    // Read at once (no listing of it is kept): the exact spelling is looked for in it too.
    // One that cannot be read offers only exact names, asked for below.
    if (const auto* entries = listings.Entries(dir, here ? &*here : nullptr, HeldDirectory(dir))) {
      return MatchListed(*entries, component, out);
    }
  }
  int err = absent ? ENOENT : 0;
  if (!absent && Present(dir, out.name, err, out.st)) {
    out.found = true;
    out.exact = true;
    return out;
  }
  // A name some other program wrote in code page 437 bytes.
  if (out.name != component && Present(dir, std::string(component), err, out.st)) {
    out.found = true;
    out.name = std::string(component);
    return out;
  }
  if (err != ENOENT) {
    out.error = DosCode(err, last ? ErrnoUse::kName : ErrnoUse::kPathPart);
    return out;
  }
  // A look at the directory finds a listing kept of it; where none is, reading it is all.
  struct stat st {};
  const struct stat* seen = &st;
  const int held = HeldDirectory(dir);
  if (dir_st) {
    st = *dir_st;
  } else if (held >= 0) {
    if (fstat(held, &st) != 0) return out;
  } else if (!listings.HasListingOf(dir)) {
    seen = nullptr;
  } else if (stat(dir.c_str(), &st) != 0) {
    return out;  // as unreadable: only exact names
  }
  const std::vector<DirListings::Entry>* entries = listings.Entries(dir, seen, held);
  if (entries == nullptr) return out;  // an unreadable directory offers only exact names
  return MatchIgnoringCase(*entries, component, out);
}

}  // namespace

std::string HostName::CallPath() const {
  if (dir_form && path != "/") return path + '/';
  return path;
}

const std::string& DriveState::CwdOf(char letter) const {
  const std::string& root = map.Root(letter);
  const char up = Upper(letter);
  if (up < 'A' || up > 'Z') return root;
  const std::string& dir = cwd[static_cast<std::size_t>(up - 'A')];
  return dir.empty() ? root : dir;
}

void DriveState::SetCwd(char letter, std::string host_path) {
  const char up = Upper(letter);
  if (up >= 'A' && up <= 'Z') cwd[static_cast<std::size_t>(up - 'A')] = std::move(host_path);
}

int StatInHeld(const std::string& path, struct stat& st, bool follow_links) {
  if (const int self = follow_links ? HeldDirectory(path) : -1; self >= 0) return fstat(self, &st);
  const int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  const std::size_t cut = path.find_last_of('/');
  const int held = cut == std::string::npos || cut + 1 == path.size()
                       ? -1
                       : HeldDirectory(cut == 0 ? std::string(1, '/') : path.substr(0, cut));
  if (held >= 0) return fstatat(held, path.c_str() + cut + 1, &st, flags);
  return fstatat(AT_FDCWD, path.c_str(), &st, flags);
}

bool IsDriveOnly(std::string_view name) {
  const char up = name.empty() ? 0 : Upper(name[0]);
  return name.size() == 2 && name[1] == ':' && up >= 'A' && up <= 'Z';
}

std::string DosStyle(std::string_view host_path, const DriveMap& map, char letter) {
  const std::string& root = map.Root(letter);
  if (root.empty() || !IsUnder(host_path, root)) return "";
  std::string_view rest = host_path.substr(root == "/" ? 0 : root.size());
  std::string out{Upper(letter), ':'};
  while (!rest.empty()) {
    if (rest.front() == '/') {
      rest.remove_prefix(1);
      continue;
    }
    const std::size_t cut = rest.find('/');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut);
    // A backslash would read back as a separator: no DOS spelling leads to this file.
    if (part.find('\\') != std::string_view::npos) return "";
    std::optional<std::string> dos_part = DosSpelling(part);
    if (!dos_part) return "";
    out += '\\';
    out += *dos_part;
  }
  // The root, and a host path that ends with its separator, end with one.
  if (out.size() == 2 || host_path.back() == '/') out += '\\';
  return out;
}

std::string DosStyle(std::string_view host_path, const DriveMap& map) {
  const char drive = map.DriveOf(host_path);
  return drive == 0 ? std::string() : DosStyle(host_path, map, drive);
}

std::string DosStyle(std::string_view host_path) {
  return DosStyle(host_path, DriveMap::Default());
}

HostName Resolve(std::string_view name, const DriveState& drives, DirListings& listings,
                 LeafLookup leaf) {
  HostName out;
  // DOS ends a name at its first NUL; taking the front part would open some other file.
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    out.error = kPathNotFound;
    return out;
  }
  std::string_view rest = name;
  out.drive = Upper(drives.current);
  if (rest.size() >= 2 && rest[1] == ':') {
    out.drive = Upper(rest[0]);
    rest.remove_prefix(2);
  }
  const std::string& root = drives.map.Root(out.drive);
  if (root.empty()) {
    out.error = kInvalidDrive;
    return out;
  }
  std::string current =
      (!rest.empty() && IsSeparator(rest.front())) ? root : drives.CwdOf(out.drive);

  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i > start) parts.push_back(rest.substr(start, i - start));
  }
  out.dir_form = !rest.empty() && IsSeparator(rest.back());
  out.exists = true;  // the starting directory itself, for a name that is only a drive or "\"
  std::optional<struct stat> current_st;  // a stat of `current`, once one was taken

  // A directory named as one ("C:\GAME\") that is itself at the end of a way found before
  // is served as that way is (held for the operation, else by exact spellings and a look).
  if (out.dir_form && !parts.empty() && !IsDevice(parts.back())) {
    std::string whole(1, out.drive);
    whole += current;
    for (const std::string_view part : parts) {
      whole += '\\';
      whole.append(part);
    }
    const bool in_operation = listings.Operation().Active();
    struct stat st {};
    if (const std::string* held = listings.HeldWay(whole)) {
      out.path = *held;
      return out;
    }
    if (const std::string* dir = listings.ExactDir(whole, in_operation ? nullptr : &st);
        dir != nullptr && (!in_operation || listings.Operation().Hold(*dir) >= 0)) {
      out.path = *dir;
      return out;
    }
  }

  // The way to the last part's directory, taken before by exact spellings alone, is taken
  // again with a single stat.
  std::string way;
  std::size_t first = 0;
  bool way_kept = false;  // the way to the last part's directory was served as it was kept
  bool exact_way = true;
  bool listed_dir = false;   // the last part's directory listed it as a directory
  bool leaf_absent = false;  // the last part's own spelling was asked for, and is not there
  std::vector<std::size_t> way_ends;  // where each part's key ends in `way`
  if (parts.size() >= 2) {
    way.assign(1, out.drive);
    way += current;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
      way += '\\';
      way.append(parts[k]);
      way_ends.push_back(way.size());
    }
    // A name left to its open needs no check of the way: where the way no longer holds,
    // that open fails and the name is looked up part by part. Nor does a name that is there
    // under its own spelling at the end of the way: finding it, the host walked the way.
    const bool tentative = leaf == LeafLookup::kTentative && !out.dir_form;
    std::string_view last = parts.back();
    while (!last.empty() && last.back() == '.') last.remove_suffix(1);
    // ("." and ".." are all dots, and come out empty.)
    const bool leaf_first =
        leaf == LeafLookup::kLookUp && !out.dir_form && !last.empty() && !IsDevice(last);
    struct stat st {};
    const bool in_operation = listings.Operation().Active();
    std::size_t on_the_way = 0;
    bool exact_on_the_way = true;
    bool held_exact = true;
    if (const std::string* held = listings.HeldWay(way, &held_exact)) {
      // Held for the operation: served as it is, whatever the way leads to now. A name
      // there under its own spelling is all it takes; otherwise its look finds the listing
      // that answers (taken for a name left to its open only where names on the way were
      // not under their own spellings).
      current = *held;
      const int fd = HeldDirectory(current);
      if (leaf_first) {
        if (fstatat(fd, HostSpelling(last).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          out.path = Join(current, HostSpelling(last));
          if (!S_ISLNK(st.st_mode)) out.found = st;
          return out;
        }
        leaf_absent = errno == ENOENT;
      }
      if ((leaf_first || (!held_exact && listings.HasListingOf(current))) && fstat(fd, &st) == 0) {
        current_st = st;
      }
      first = parts.size() - 1;
      way_kept = true;
    } else if (const std::string* dir =
                   listings.ExactDir(way, tentative || leaf_first || in_operation ? nullptr : &st);
               dir != nullptr &&
               (!in_operation || listings.Operation().Hold(*dir) >= 0 || tentative || leaf_first)) {
      // Within an operation the directory is held from here on: its open is the way's
      // check. (-1 outside one, or where it cannot be opened: a name left to its open, or
      // looked for first, tells whether the way still holds.)
      if (leaf_first) {
        const std::string host = Join(*dir, HostSpelling(last));
        const AskedIn in = In(*dir, HostSpelling(last));
        if (fstatat(in.at, in.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          out.path = host;
          if (!S_ISLNK(st.st_mode)) out.found = st;
          return out;
        }
        // Not there so: the way is checked (held, it stands), and the name looked for as
        // any name is.
        leaf_absent = errno == ENOENT;
        if (StatInHeld(*dir, st, true) == 0 && S_ISDIR(st.st_mode)) {
          current = *dir;
          current_st = st;
          first = parts.size() - 1;
          way_kept = true;
        }
      } else {
        current = *dir;
        if (!tentative && !in_operation) current_st = st;
        first = parts.size() - 1;
        way_kept = true;
      }
    } else if (const std::string* part_way =
                   listings.HeldWayOnTheWay(way, on_the_way, exact_on_the_way)) {
      // A directory on the way is held for the operation: the rest is found from there.
      current = *part_way;
      for (std::size_t k = 0; k < way_ends.size(); ++k) {
        if (way_ends[k] == on_the_way) first = k + 1;
      }
      exact_way = exact_on_the_way;
    }
    // Never found before: where every part on the way is there under its own spelling, the
    // host takes the whole way in one call, and a lookup part by part would take that very
    // way (each part's own spelling wins). Within an operation that call is the hold's open.
    if (first == 0 && !way_kept && !listings.KeptInexact(way)) {
      std::string whole_way = current;
      bool plain = true;
      for (std::size_t k = 0; k + 1 < parts.size() && plain; ++k) {
        const std::string_view part = parts[k];
        plain = part.back() != '.' && !IsDevice(part);
        whole_way = Join(whole_way, HostSpelling(part));
      }
      if (plain && (in_operation ? listings.Operation().Hold(whole_way) >= 0
                                 : stat(whole_way.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        listings.KeepWay(way, whole_way, true);
        current = std::move(whole_way);
        if (!in_operation) current_st = st;
        first = parts.size() - 1;
        way_kept = true;
      }
    }
  }

  for (std::size_t k = first; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    std::string_view part = parts[k];
    out.exists = true;
    if (last && !way_kept && !way.empty()) listings.KeepWay(way, current, exact_way);
    if (part == ".") continue;
    if (part == "..") {
      ToParent(current, root);
      current_st.reset();
      continue;
    }
    // A trailing dot names the same file: "README." is README, "MAIL.\X" is MAIL\X.
    while (!part.empty() && part.back() == '.') part.remove_suffix(1);
    if (part.empty()) {
      out.error = kPathNotFound;
      return out;
    }
    if (IsDevice(part)) {
      // A device in a directory that is there; nothing can lie below it.
      if (!last || out.dir_form) {
        out.error = kPathNotFound;
        return out;
      }
      out.device = true;
      out.path = "/dev/null";
      return out;
    }
    // Left to the caller's open, unless a kept listing answers for nothing.
    if (last && leaf == LeafLookup::kTentative && !out.dir_form &&
        !(current_st && listings.Kept(*current_st) != nullptr)) {
      out.tentative = true;
      out.path = Join(current, HostSpelling(part));
      return out;
    }
    Lookup found = Find(current, current_st, part, last, listings, last && leaf_absent && way_kept,
                        !last && !exact_way);
    if (found.error != 0) {
      out.error = found.error;
      return out;
    }
    if (!found.found) {
      if (!last) {
        out.error = kPathNotFound;
        return out;
      }
      out.exists = false;
      current = Join(current, found.name);
      break;
    }
    const AskedIn asked = In(current, found.name);
    current = Join(current, found.name);
    if (last) out.found = found.st;
    // A file on the way is no directory, though the host would let a ".." after it step
    // back out and open what follows.
    if (last) listed_dir = found.directory;
    if (!last) {
      exact_way = exact_way && found.exact;
      // Its directory's listing says it is one: the next lookup looks at it if it must. The
      // last name's directory is looked at all the same, for its listing to answer.
      if (!found.st && !(found.directory && k + 2 < parts.size())) {
        struct stat st {};
        if (fstatat(asked.at, asked.name.c_str(), &st, 0) != 0) {
          out.error = DosCode(errno, ErrnoUse::kPathPart);
          return out;
        }
        found.st = st;
      }
      if (found.st && !S_ISDIR(found.st->st_mode)) {
        out.error = kPathNotFound;
        return out;
      }
      current_st = found.st;
    }
  }
  // "FILE.TXT\": a separator after a name that is no directory.
  // The last part's own lookup saw what it is, unless it was a link.
  if (out.dir_form && out.exists && !listed_dir &&
      !(out.found ? S_ISDIR(out.found->st_mode) : IsDirectory(current))) {
    out.error = kPathNotFound;
    return out;
  }
  out.path = std::move(current);
  return out;
}

}  // namespace platform::dos
