// Drives, current directories and names: DOS names resolved to host paths, directories
// changed, made and listed, and the moves of files passed on to the handle calls' claims.

#include "dos/dos_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "dos/claimed_file.h"
#include "dos/dos_errors.h"
#include "dos/dos_spellings.h"
#include "dos/host_files.h"
#include "dosbase/io_codes.h"

namespace platform {

namespace {

// New directories as any program makes them: the umask decides.
constexpr mode_t kNewDirPerms = 0777;

// Without a trailing separator, but for the root; nothing when the working directory is
// gone (or cannot be told).
std::optional<std::string> HostCwd() {
  std::size_t size = 4096;
  std::unique_ptr<char[]> buf;
  for (;;) {
    // Not cleared: the kernel fills what is read of it.
    buf = std::make_unique_for_overwrite<char[]>(size);
    if (getcwd(buf.get(), size) != nullptr) break;
    if (errno != ERANGE || size > (1u << 20)) return std::nullopt;
    size *= 2;
  }
  std::string_view cwd(buf.get());
  if (cwd.empty() || cwd.front() != '/') return std::nullopt;
  while (cwd.size() > 1 && cwd.back() == '/') cwd.remove_suffix(1);
  return std::string(cwd);
}

// The host path of this program's file; empty when it cannot be told, or is gone.
std::string HostProgramPath() {
  for (std::size_t size = 4096;; size *= 2) {
    const auto buf = std::make_unique_for_overwrite<char[]>(size);
    ssize_t n = readlink("/proc/self/exe", buf.get(), size);
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < size) {
      std::string path(buf.get(), static_cast<std::size_t>(n));
      // The kernel marks a program file that is gone; only a name that looks so is asked.
      struct stat st {};
      if (path.ends_with(" (deleted)") && stat(path.c_str(), &st) != 0) return "";
      return path;
    }
    if (size > (1u << 20)) return "";
  }
}

// Whether the DOS layer finds each part of `host_dir` under its own spelling alone: a part
// with a byte outside ASCII can be found under another spelling too, and one that ends with
// a dot names the part without it.
bool FoundAsSpelled(std::string_view host_dir) {
  for (std::size_t i = 0; i < host_dir.size(); ++i) {
    const auto c = static_cast<unsigned char>(host_dir[i]);
    if (c >= 0x80) return false;
    if (c == '.' && (i + 1 == host_dir.size() || host_dir[i + 1] == '/')) return false;
  }
  return true;
}

// The entries of the directory at `path` as upper-cased DOS spellings, those without one
// left out; nothing when it cannot be read whole.
std::optional<std::vector<std::string>> ListedNames(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  // A program's directory holds a few dozen names: a page of them at a time. Aligned for
  // the records, and not cleared: only what the kernel fills is touched.
  alignas(dirent64) std::array<char, 4096> bytes;
  std::vector<std::string> names;
  ssize_t n;
  while ((n = getdents64(fd, bytes.data(), bytes.size())) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(bytes.data() + at);
      at += e->d_reclen;
      const std::string_view name(e->d_name);
      // An ASCII name is its own DOS spelling.
      if (std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        names.push_back(ascii::Upper(name));
      } else if (const std::optional<std::string> dos_name = dos::DosSpelling(name)) {
        names.push_back(dos::FoldedName(*dos_name));
      }
    }
  }
  close(fd);
  if (n < 0) return std::nullopt;
  return names;
}

std::string NoDosName(const std::string& what) {
  return what + " has no DOS name (a '\\' or a character code page 437 lacks is in it)";
}

std::string OnNoDrive(const std::string& what, const dos::DriveMap& drives) {
  return what + " is on none of the drives (" + dos::kDrivesVariable + "=" + drives.Describe() +
         ")";
}

}  // namespace

DosPaths::DosPaths(IoStatus& io, dos::DriveMap drives, FileMoves& moves) : io_(io), moves_(moves) {
  drives_.map = std::move(drives);
  const std::optional<std::string> cwd = HostCwd();
  const char drive = cwd ? drives_.map.DriveOf(*cwd) : 0;
  if (drive != 0) {
    drives_.current = drive;
    drives_.SetCwd(drive, *cwd);
    if (CurrentDir().empty()) start_problem_ = NoDosName("the working directory " + *cwd);
    return;
  }
  // Some drive is current all the same, at its root; but the start is to be refused.
  for (char letter = 'C'; letter != 'B'; letter = letter == 'Z' ? 'A' : letter + 1) {
    if (drives_.map.Has(letter)) {
      drives_.current = letter;
      break;
    }
  }
  start_problem_ = cwd ? OnNoDrive("the working directory " + *cwd, drives_.map)
                       : "the working directory is gone; change to one that exists";
}

const std::string& DosPaths::ProgramHostPath() const {
  // Where this program's file lies does not change while it runs; asked once it was found.
  if (program_host_.empty()) program_host_ = HostProgramPath();
  return program_host_;
}

std::string DosPaths::ProgramProblem() const {
  const std::string host = ProgramHostPath();
  if (host.empty()) return "this program's own file cannot be found (is it gone?)";
  const std::string what = "this program's own file " + host;
  if (drives_.map.DriveOf(host) == 0) {
    return OnNoDrive(what, drives_.map) + ", so the game could not start it from there";
  }
  if (ProgramPath().empty()) return NoDosName(what);
  return "";
}

std::string DosPaths::CurrentDir() const {
  return dos::DosStyle(drives_.CwdOf(drives_.current), drives_.map, drives_.current);
}

std::string DosPaths::ProgramPath() const {
  // The drive map is the one the run started with.
  if (program_dos_.empty() && !ProgramHostPath().empty())
    program_dos_ = dos::DosStyle(ProgramHostPath(), drives_.map);
  return program_dos_;
}

std::optional<std::vector<std::string>> DosPaths::NamesInProgramDir(std::string_view dir) const {
  const std::string& host = ProgramHostPath();
  const std::string program = ProgramPath();
  const std::size_t host_cut = host.find_last_of('/');
  const std::size_t cut = program.find_last_of('\\');
  if (host_cut == std::string::npos || cut == std::string::npos ||
      dir != std::string_view(program).substr(0, cut + 1))
    return std::nullopt;
  const std::string host_dir = host_cut == 0 ? "/" : host.substr(0, host_cut);
  // Under the same spellings the DOS path leads where the kernel's path does, part by part.
  if (!FoundAsSpelled(host_dir)) return std::nullopt;
  return ListedNames(host_dir);
}

dos::HostName DosPaths::Resolve(std::string_view name) const {
  return dos::Resolve(name, drives_, listings_);
}

void DosPaths::ChDir(std::string_view name) {
  if (dos::IsDriveOnly(name)) {
    if (drives_.map.Has(name[0])) {
      drives_.current = ascii::Upper(name[0]);
    } else {
      io_.Fail(io_codes::kInvalidDrive);
    }
    return;
  }
  dos::HostName h = Resolve(name);
  if (h.error != 0) {
    io_.Fail(h.error);
    return;
  }
  struct stat st {};
  if (!h.exists || h.device || stat(h.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    io_.Fail(io_codes::kPathNotFound);
    return;
  }
  // A name with a drive letter makes that drive current.
  drives_.SetCwd(h.drive, h.path);
  drives_.current = h.drive;
}

void DosPaths::MkDir(std::string_view name) {
  dos::HostName h = Resolve(name);
  if (h.error == 0 && h.exists) h.error = io_codes::kAccessDenied;
  dos::Place place;
  if (h.error == 0) h.error = place.Open(h);
  if (h.error == 0 && mkdirat(place.at(), place.name.c_str(), kNewDirPerms) != 0) {
    h.error = dos::DosCode(errno, dos::ErrnoUse::kPathPart);
  }
  if (h.error == 0) {
    // Made by root for a game that runs as its own user: the game's, like its parent.
    const int fd =
        openat(place.at(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat up {};
    if (fd >= 0) {
      const mode_t like = geteuid() == 0 && fstat(place.at(), &up) == 0 ? up.st_mode : 0;
      dos::AdoptNew(fd, place.at(), like);
      close(fd);
    }
    h.error = dos::SyncDirectory(place.at());
  }
  if (h.error != 0) io_.Fail(h.error);
}

std::uint16_t DosPaths::LockForUpdate(std::string_view name, dos::UpdateLock& lock, int wait_ms) {
  // Only the name's directory matters: the name itself is not looked for, and the way to
  // the directory is looked up part by part only where the one found before is gone.
  for (const dos::LeafLookup leaf : {dos::LeafLookup::kTentative, dos::LeafLookup::kLookUp}) {
    const dos::HostName h = dos::Resolve(name, drives_, listings_, leaf);
    if (h.error != 0 || h.device) return 0;  // the operation itself says what is wrong
    bool no_dir = false;
    const std::uint16_t code = lock.Take(dos::DirectoryOf(h.path), wait_ms, &no_dir);
    if (!no_dir || !h.tentative) return code;
  }
  return 0;
}

FileKind DosPaths::KindOf(std::string_view name, LinkRule links) const {
  // The name's own spelling is asked first; only when that finds nothing is it looked up.
  for (const dos::LeafLookup leaf : {dos::LeafLookup::kTentative, dos::LeafLookup::kLookUp}) {
    const dos::HostName h = dos::Resolve(name, drives_, listings_, leaf);
    if (h.error != 0 || !h.exists) return FileKind::kAbsent;
    if (h.device) return FileKind::kOther;
    struct stat st {};
    const int rc = dos::StatInHeld(h.path, st, links != LinkRule::kRefuse);
    // Where links are not followed, a file that other names lead to counts as one too.
    const bool linked = links == LinkRule::kRefuse && dos::HasOtherNames(st);
    if (rc == 0) return S_ISREG(st.st_mode) && !linked ? FileKind::kRegular : FileKind::kOther;
    if (!h.tentative) break;
  }
  return FileKind::kAbsent;
}

std::vector<std::string> DosPaths::NamesIn(std::string_view dir) const {
  std::vector<std::string> names;
  const dos::HostName h = Resolve(dir);
  struct stat st {};
  if (h.error != 0 || !h.exists || h.device) return names;
  // The lookup's own stat serves, unless the name was a link (which stat follows).
  if (h.found) {
    st = *h.found;
  } else if (dos::StatInHeld(h.path, st, true) != 0) {
    return names;
  }
  if (!S_ISDIR(st.st_mode)) return names;
  if (const auto* entries = listings_.Entries(h.path, &st, dos::HeldDirectory(h.path))) {
    for (const dos::DirListings::Entry& e : *entries) names.push_back(e.folded);
  }
  return names;
}

}  // namespace platform
