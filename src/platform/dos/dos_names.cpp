#include "platform/dos/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/dos/dos_errors.h"

namespace platform::dos {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

void ToParent(std::string& path) {
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos || cut == 0) {
    path = "/";
  } else {
    path.resize(cut);
  }
}

struct Lookup {
  std::uint16_t error = 0;
  bool found = false;
  std::string name;  // the entry's own spelling
};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Exact spelling first; only when it is absent are the entries searched without case, and
// two or more such entries are refused rather than guessed between.
Lookup Find(const std::string& dir, std::string_view component, bool last) {
  Lookup out;
  struct stat st {};
  std::string exact = Join(dir, component);
  if (fstatat(AT_FDCWD, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    out.found = true;
    out.name = std::string(component);
    return out;
  }
  if (errno != ENOENT) {
    out.error = DosCode(errno, last ? ErrnoUse::kName : ErrnoUse::kPathPart);
    return out;
  }
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return out;  // an unreadable directory offers only exact names
  int matches = 0;
  while (const dirent* e = readdir(d.get())) {
    if (SameNameIgnoringCase(e->d_name, component)) {
      ++matches;
      out.name = e->d_name;
    }
  }
  if (matches == 1) {
    out.found = true;
  } else if (matches > 1) {
    // Access denied, not "not found": a caller that takes absence as leave to create must
    // not make a third spelling beside the two.
    out.error = 5;
    out.name.clear();
  }
  return out;
}

}  // namespace

std::string HostName::CallPath() const {
  if (dir_form && path != "/") return path + '/';
  return path;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsDriveOnly(std::string_view name) {
  return name.size() == 2 && name[1] == ':' && Lower(name[0]) >= 'a' && Lower(name[0]) <= 'z';
}

std::string DosStyle(std::string_view host_path) {
  if (host_path.find('\\') != std::string_view::npos) return "";
  std::string out = "C:";
  for (char c : host_path) out += (c == '/') ? '\\' : c;
  if (out.size() == 2) out += '\\';
  return out;
}

HostName Resolve(std::string_view name, std::string_view cwd) {
  HostName out;
  // DOS ends a name at its first NUL; taking the front part would open some other file.
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    out.error = 3;
    return out;
  }
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (Lower(rest[0]) != 'c') {
      out.error = 15;
      return out;
    }
    rest.remove_prefix(2);
  }
  std::string current = (!rest.empty() && IsSeparator(rest.front())) ? "/" : std::string(cwd);
  if (current.empty()) current = "/";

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

  for (std::size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    std::string_view part = parts[k];
    out.exists = true;
    if (part == ".") continue;
    if (part == "..") {
      ToParent(current);
      continue;
    }
    Lookup found = Find(current, part, last);
    if (found.error != 0) {
      out.error = found.error;
      return out;
    }
    if (!found.found) {
      if (!last) {
        out.error = 3;
        return out;
      }
      out.exists = false;
      current = Join(current, part);
      break;
    }
    current = Join(current, found.name);
    // A file on the way is no directory, though the host would let a ".." after it step
    // back out and open what follows.
    if (!last) {
      struct stat st {};
      if (stat(current.c_str(), &st) != 0) {
        out.error = DosCode(errno, ErrnoUse::kPathPart);
        return out;
      }
      if (!S_ISDIR(st.st_mode)) {
        out.error = 3;
        return out;
      }
    }
  }
  out.path = std::move(current);
  return out;
}

}  // namespace platform::dos
