#include "app/diagnosis.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/installer.h"
#include "base/ascii.h"
#include "console/whole_file.h"
#include "dos/emulator_dosemu2_claim.h"
#include "dos/emulator_settings.h"
#include "dos/host_files.h"
#include "dos/io_codes.h"
#include "policy/error_text.h"

namespace app {

namespace {

using namespace platform::io_codes;
using platform::ProgramEnd;

enum class FileKind { kNone, kMemo, kPlanetFile, kList, kListCopy, kMailDir, kProbe, kOther };
enum class Stage { kStartUp, kInstall, kUninstall };

// What the run was doing to which file, as far as the place it stopped tells.
struct Failure {
  FileKind kind = FileKind::kNone;
  std::string dos_name;
  int memo_line = 0;  // the memo's line being read, or 0
  Stage stage = Stage::kStartUp;
  std::uint16_t code = 0;
  bool halt = false;
  bool record = false;  // the halt over the chosen planet's record
};

// What the host says now.
struct Finding {
  std::string reason;  // after the path: "Permission denied (...)"
  std::string advice;  // a sentence without its full stop
};

using platform::ascii::Upper;

bool Strip(std::string& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.erase(0, prefix.size());
  return true;
}

FileKind KindOf(const std::string& dos_name) {
  const std::size_t sep = dos_name.find_last_of("\\/:");
  if (sep == std::string::npos) return FileKind::kNone;
  const std::string last = Upper(std::string_view(dos_name).substr(sep + 1));
  if (last == kMemoName || (last.starts_with("DK") && last.ends_with(".$$$")))
    return FileKind::kMemo;
  if (last == "ORBITS.DAT") return FileKind::kPlanetFile;
  if (last.starts_with("IGM") && last.ends_with(".DAT")) return FileKind::kList;
  if (last.starts_with("IGM") && last.ends_with(".BAK")) return FileKind::kListCopy;
  if (last == "MAIL") return FileKind::kMailDir;
  if (last == "TEST.TST") return FileKind::kProbe;
  return FileKind::kOther;
}

Failure Understand(const ProgramEnd& end, const Installer* installer) {
  Failure f;
  f.code = end.failure;
  f.halt = end.kind != ProgramEnd::Kind::kRuntimeError;
  if (installer != nullptr) {
    switch (installer->MenuKey()) {
      case 0: f.stage = Stage::kStartUp; break;
      case 'U': f.stage = Stage::kUninstall; break;
      default: f.stage = Stage::kInstall; break;
    }
  }
  if (f.halt) {
    // Every halt is over the planet file: its pass, or the chosen planet's record.
    if (installer != nullptr)
      f.dos_name = std::string((installer->GameDir() + "ORBITS.DAT").view());
    f.kind = FileKind::kPlanetFile;
    return f;
  }
  std::string where = end.where;
  for (std::string_view prefix : {"FileExists ", "DirWritable ", "MakePath "})
    if (Strip(where, prefix)) break;
  for (int line : {1, 2})
    if (where.ends_with(" line " + std::to_string(line))) {
      f.memo_line = line;
      where.resize(where.size() - 7);
    }
  f.dos_name = where;
  f.kind = KindOf(where);
  return f;
}

std::string UserName() {
  const uid_t uid = geteuid();
  const std::string passwd = platform::ReadWholeFile("/etc/passwd");
  for (std::size_t at = 0; at < passwd.size();) {
    const std::size_t end = std::min(passwd.find('\n', at), passwd.size());
    const std::string line = passwd.substr(at, end - at);
    at = end + 1;
    // name:password:uid:...
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    const std::size_t c = b == std::string::npos ? b : line.find(':', b + 1);
    if (c == std::string::npos) continue;
    if (line.substr(b + 1, c - b - 1) == std::to_string(uid)) return line.substr(0, a);
  }
  return "uid " + std::to_string(uid);
}

std::string ParentDir(const std::string& path) {
  const std::size_t sep = path.find_last_of('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : path.substr(0, sep);
}

// Another process that has `path` open, one that has it open for writing first (what holds
// an append): "process 4242 (orbits-sim)", or empty. Only the processes this user may look
// into are seen.
std::string Holder(const std::string& path) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  const std::string self = std::to_string(getpid());
  std::string found;
  bool writes = false;
  while (dirent* e = readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    const std::string fd_dir = "/proc/" + pid + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (fds == nullptr) continue;
    while (dirent* fd = readdir(fds)) {
      char target[4096];
      const std::string link = fd_dir + "/" + fd->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0 || std::string_view(target, static_cast<std::size_t>(n)) != path) continue;
      writes = platform::dos::DescriptorWrites(pid, fd->d_name);
      if (found.empty() || writes) {
        std::string name = platform::ReadWholeFile("/proc/" + pid + "/comm", 64);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        found = "process " + pid + (name.empty() ? "" : " (" + name + ")");
      }
      if (writes) break;
    }
    closedir(fds);
    if (writes) break;
  }
  closedir(proc);
  return found;
}

// A DOS open of the file in `mode`, closed again at once: whether the sharing rules let
// it through now. 0 or the DOS code.
std::uint16_t TryOpen(platform::HandleCalls& dos, const std::string& dos_name, std::uint8_t mode) {
  const platform::DosReply r = dos.OpenHandle(dos_name, mode);
  if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
  return r.error;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

std::optional<Finding> NoAccess(const std::string& path, int mode, const char* what) {
  if (access(path.c_str(), mode) == 0) return std::nullopt;
  const int err = errno;
  const std::string user = UserName();
  Finding f;
  f.reason = ErrnoText(err) + " (" + what + " " + path + ", for user " + user + ")";
  if (err == EROFS)
    f.advice =
        "that file system is mounted read-only: remount it writable, or install on "
        "another copy of the game";
  else
    f.advice = "give user " + user + ((mode & W_OK) ? " write" : " read") + " permission on " +
               path + " (chmod, chown), or run duskcfg as a user who has it";
  return f;
}

// `wrote`: the failure was a write's, so a file size limit explains it.
std::optional<Finding> NoSpace(const std::string& dir, bool wrote) {
  rlimit limit{};
  if (wrote && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    Finding f;
    f.reason = "File too large (this shell's file size limit, ulimit -f, is " +
               std::to_string(limit.rlim_cur) + " bytes)";
    f.advice = "raise the limit (ulimit -f unlimited) and run duskcfg again";
    return f;
  }
  struct statvfs vfs {};
  if (statvfs(dir.c_str(), &vfs) != 0) return std::nullopt;
  if (vfs.f_bavail > 0 && vfs.f_favail > 0) return std::nullopt;
  Finding f;
  f.reason = vfs.f_bavail == 0
                 ? "No space left on device (the file system of " + dir + " is full)"
                 : "No space left on device (no free inodes on the file system of " + dir + ")";
  f.advice = "free some space there, then run duskcfg again";
  return f;
}

Finding Held(const std::string& holder) {
  Finding f;
  f.reason = "held by another program" + (holder.empty() ? "" : ", " + holder) +
             ", which does not let this program at it";
  f.advice = "wait until the game's nodes (or that program) let go of it, then run duskcfg again";
  return f;
}

std::optional<Finding> LockRootRefused(const platform::dos::EmulatorSettings& share,
                                       const std::string& path) {
  std::string message;
  if (platform::dos::CheckDosemu2Roots(share, message) &&
      platform::dos::CheckDosemu2RootOf(share, path, message)) {
    return std::nullopt;
  }
  Finding f;
  f.reason = "the dosemu2 lock root is refused: " + message;
  f.advice = "run duskcfg as the user dosemu2 runs as, or set DUSK_SHARE";
  return f;
}

// What a damaged memo holds on the line that failed.
Finding DamagedMemo(const std::string& path, int line) {
  const std::string memo = platform::ReadWholeFile(path, 64 * 1024);
  std::string text;
  for (std::size_t at = 0, k = 0; k < static_cast<std::size_t>(line) && at <= memo.size(); ++k) {
    const std::size_t end = std::min(memo.find('\n', at), memo.size());
    text = memo.substr(at, end - at);
    at = end + 1;
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  Finding f;
  f.reason = "line " + std::to_string(line) + " is \"" + text + "\", not a planet number";
  f.advice =
      "correct that line (the planet last installed on), or delete the file to start "
      "afresh";
  return f;
}

// What was being done, with the file's host path in it.
std::string Doing(const Failure& f, const std::string& path) {
  switch (f.kind) {
    case FileKind::kMemo:
      if (f.memo_line > 0)
        return "reading line " + std::to_string(f.memo_line) + " of the memo file " + path;
      return (f.stage == Stage::kStartUp ? "reading the memo file " : "writing the memo file ") +
             path;
    case FileKind::kPlanetFile: return "reading the planet file " + path;
    case FileKind::kList:
      if (f.stage == Stage::kUninstall) return "taking the module's lines out of the list " + path;
      if (f.code == kFileNotOpen)
        return "opening the list " + path + " to append the module's line";
      if (f.code == kDiskWriteError) return "appending the module's line to the list " + path;
      return "reading the list " + path;
    case FileKind::kListCopy: return "writing the list's new copy " + path;
    case FileKind::kMailDir: return "creating the MAIL directory " + path;
    case FileKind::kProbe: return "testing whether MAIL takes new files, with " + path;
    case FileKind::kOther:
    case FileKind::kNone: break;
  }
  return "working on " + path;
}

// The host's reason, tested now, for what `f` was doing to `path`.
Finding Reason(const Failure& f, platform::Dos& dos, const platform::dos::HostName& h,
               const platform::dos::EmulatorSettings& share) {
  const std::string& path = h.path;
  const std::string dir = ParentDir(path);
  if (f.code == kInvalidNumber && f.kind == FileKind::kMemo && f.memo_line > 0)
    return DamagedMemo(path, f.memo_line);
  if (h.error == kInvalidDrive)
    return {"no such drive (DUSK_DRIVES names the drives)", "check the path and DUSK_DRIVES"};
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0)
    return {ErrnoText(errno) + " (the directory " + dir + ")",
            "check the game directory, and create what is missing"};
  if (const std::string link = platform::dos::RefusedLinkOn(dir); !link.empty())
    return {link +
                "; duskcfg follows a link only where its owner is root, the user running "
                "duskcfg, or the owner of where it leads",
            "remove the link, or give it to the owner of where it leads (chown -h)"};

  // What the operation needed of the host: to read the file, to change it (append,
  // replace, erase), to make a name in its directory.
  bool reads = false, changes = false, makes_names = false;
  switch (f.kind) {
    case FileKind::kPlanetFile: reads = true; break;
    case FileKind::kMemo:
      reads = f.stage == Stage::kStartUp;
      changes = makes_names = !reads;
      break;
    case FileKind::kList:
      reads = f.stage == Stage::kUninstall || (f.code != kFileNotOpen && f.code != kDiskWriteError);
      changes = true;
      makes_names = f.stage == Stage::kUninstall || !h.exists;
      break;
    case FileKind::kListCopy: changes = makes_names = true; break;
    case FileKind::kMailDir:
    case FileKind::kProbe: makes_names = true; break;
    case FileKind::kOther:
    case FileKind::kNone: reads = changes = true; break;
  }

  if (makes_names)
    if (auto no = NoAccess(dir, W_OK | X_OK, "writing in the directory")) return *no;
  // A link where the program writes (or in a list's place) is refused, not followed; and
  // nothing is read from what is no file. Said as it is, since no wait would change it.
  struct stat own {};
  if (h.exists && !h.device && lstat(path.c_str(), &own) == 0) {
    const bool followed = f.kind == FileKind::kPlanetFile ||
                          (f.kind == FileKind::kMemo && f.stage == Stage::kStartUp);
    if (S_ISLNK(own.st_mode) && !followed) {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      const std::string to = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
      return {"it is a symbolic link (to " + to + "), which duskcfg never writes through",
              "remove the link (rm " + path + "); the game's files are plain files"};
    }
    if (S_ISREG(own.st_mode) && own.st_nlink > 1 && !followed)
      return {"it has " + std::to_string(own.st_nlink) +
                  " names (hard links), so it may be some other file of the host, which "
                  "duskcfg never writes or copies",
              "see what else it is (find / -xdev -samefile " + path +
                  "); if it is the game's, give it a file of its own (cp -p " + path + " " + path +
                  ".new && mv " + path + ".new " + path + ")"};
    if (!S_ISREG(own.st_mode) && !S_ISLNK(own.st_mode) && !S_ISDIR(own.st_mode))
      return {"it is not a file (a device, FIFO or socket), and nothing is read from it",
              "remove it (rm " + path + "), then run duskcfg again"};
  }
  const bool regular = h.exists && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular && reads)
    if (auto no = NoAccess(path, R_OK, "reading")) return *no;
  if (regular && changes) {
    if (auto no = NoAccess(path, W_OK, "writing")) return *no;
    if ((st.st_mode & 0222) == 0)
      return {"the file is read-only (it has no write permission: DOS's read-only attribute)",
              "make it writable (chmod u+w) if the game means it to change"};
  }
  if (changes || makes_names || f.code == kDiskWriteError)
    if (auto full = NoSpace(dir, f.code == kDiskWriteError)) return *full;
  // A lock root that refuses every claim of the file refuses the tries below as a holder
  // would.
  if (f.code == kAccessDenied || f.code == kFileNotOpen)
    if (auto refused = LockRootRefused(share, path)) return *refused;
  if (regular) {
    // The modes the dialogues read with (the pass and the chosen record of the planet
    // file; a list or the memo in compatibility mode); for a change, any other program
    // that has the file open.
    std::uint8_t mode = 0x00;
    if (f.kind == FileKind::kPlanetFile) mode = f.record ? 0x20 : 0x40;
    const std::string holder = Holder(path);
    if (reads && TryOpen(dos, f.dos_name, mode) == kAccessDenied) return Held(holder);
    if (changes && (!holder.empty() || TryOpen(dos, f.dos_name, 0x12) == kAccessDenied))
      return Held(holder);
  }
  if (f.kind == FileKind::kPlanetFile && h.exists && stat(path.c_str(), &st) == 0 &&
      (st.st_size == 0 || st.st_size % static_cast<off_t>(kRecordSize) != 0))
    return {"the file is damaged: " + std::to_string(st.st_size) +
                " bytes, not a whole number of planet records",
            "restore it from a backup, or let the game's own programs rebuild it"};
  if (f.kind == FileKind::kPlanetFile && !h.exists)
    return {"there is no such file", "check the game directory"};
  Finding none;
  none.reason = "nothing stands in the way now";
  if (f.code != 0)
    none.reason += " (it was DOS error " + std::to_string(f.code) + ", " +
                   std::string(policy::ErrorText(f.code).view()) + ")";
  none.advice = "whatever held it has let go: run duskcfg again";
  return none;
}

}  // namespace

std::string Diagnosis(const ProgramEnd& end, const Installer* installer, platform::Dos& dos,
                      const platform::dos::EmulatorSettings& share) {
  if (end.signal != 0) return {};
  const bool record_halt = end.kind == ProgramEnd::Kind::kEnd && end.code == 0 &&
                           installer != nullptr && installer->MenuKey() != 'Q';
  if (end.kind == ProgramEnd::Kind::kEnd && !record_halt) return {};
  if (end.kind == ProgramEnd::Kind::kRuntimeError && end.failure == kHeapOverflow)
    return "duskcfg: ran out of memory (" + end.where +
           "); nothing was left half-written.\n"
           "duskcfg: free some memory, or raise this shell's limit (ulimit -v), and run it "
           "again.\n";

  Failure f = Understand(end, installer);
  f.record = record_halt;
  if (f.dos_name.empty() || f.kind == FileKind::kNone)
    return "duskcfg: stopped by DOS error " + std::to_string(f.code) + " at " + end.where + ".\n";
  const platform::dos::HostName h = dos.Resolve(f.dos_name);
  const std::string path = h.path.empty() ? f.dos_name : h.path;
  Finding why = h.path.empty() ? Finding{"the name has no host path", "check the path"}
                               : Reason(f, dos, h, share);
  if (f.halt)
    why.reason = (record_halt ? "the chosen planet's record could not be read: "
                              : "it could not be read for 3 seconds: ") +
                 why.reason;

  std::string out = "duskcfg: " + Doing(f, path) + ": " + why.reason + ".\n";
  std::string advice = why.advice;
  if (f.kind == FileKind::kMemo && f.stage == Stage::kInstall)
    advice =
        "the module's line is in the planet's list already; only the memo of the game "
        "and planet could not be written: " +
        advice;
  out += "duskcfg: " + advice + ".\n";
  return out;
}

}  // namespace app
