/*
 * Explains a finished run by testing the host as it stands now. Diagnose sets aside the ends that
 * need no words, then Understand turns the rest into a Failure: which file, at which stage, with
 * which code. The DOS name is resolved to a host path, Reason tries one possible cause after
 * another and returns the first that fits, and Doing words the operation that was under way. The
 * small helpers each test one cause and return nothing when it does not apply, so the order of the
 * calls in Reason decides which explanation is given.
 */
#include "app/diagnosis.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
#include <utility>

#include "app/installer.h"
#include "base/ascii.h"
#include "base/whole_file.h"
#include "dos/host_files.h"
#include "dosbase/io_codes.h"
#include "emulators/emulator_dosemu2_claim.h"
#include "emulators/emulator_settings.h"
#include "policy/error_text.h"
#include "policy/holder.h"

namespace app {

namespace {

using namespace platform::io_codes;
using platform::ProgramEnd;

// The kind chooses both the wording in Doing and the access tests in Reason. kNone marks a name
// without any path separator, for which Diagnose reports only the code.
enum class FileKind { kNone, kMemo, kPlanetFile, kList, kListCopy, kMailDir, kProbe, kOther };

// What the run was doing to which file, as far as the place it stopped tells.
struct Failure {
  FileKind kind = FileKind::kNone;
  // Stays empty for a halt with no game directory known; Diagnose then gives up on the file tests.
  std::string dos_name;
  int memo_line = 0;  // the memo's line being read, or 0
  Stage stage = Stage::kStartUp;
  std::uint16_t code = 0;
  bool halt = false;
  // Set by Diagnose, not by Understand; it makes Reason try the planet file in the mode used for
  // the record instead of the pass.
  bool record = false;  // the halt over the chosen planet's record
};

// What the host says now.
struct Finding {
  Finding() = default;
  Finding(std::string r, std::string a, Cause c = Cause::kHost)
      : reason(std::move(r)), advice(std::move(a)), cause(c) {}
  std::string reason;  // after the path: "Permission denied (...)"
  std::string advice;  // a sentence without its full stop
  Cause cause = Cause::kHost;
  std::string holder;  // who holds the file, where that was seen
};

using platform::ascii::Upper;

// Only the last part of the name counts, in upper case, and a drive colon is a separator too:
// "c:\game\mail\igm7.dat" gives "IGM7.DAT" and so kList, and "C:ORBITS.DAT" gives kPlanetFile.
FileKind KindOf(const std::string& dos_name) {
  const std::size_t sep = dos_name.find_last_of("\\/:");
  if (sep == std::string::npos) return FileKind::kNone;
  const std::string last = Upper(std::string_view(dos_name).substr(sep + 1));
  // A name such as DK12.$$$ is reported as the memo too.
  if (last == kMemoName || (last.starts_with("DK") && last.ends_with(".$$$")))
    return FileKind::kMemo;
  if (last == "ORBITS.DAT") return FileKind::kPlanetFile;
  if (last.starts_with("IGM") && last.ends_with(".DAT")) return FileKind::kList;
  if (last.starts_with("IGM") && last.ends_with(".BAK")) return FileKind::kListCopy;
  if (last == "MAIL") return FileKind::kMailDir;
  if (last == "TEST.TST") return FileKind::kProbe;
  return FileKind::kOther;
}

// A halt brings no file name, so the name is built from the game directory, which must end in its
// separator. A run-time error brings its own name, from the record or else from Where().
Failure Understand(const ProgramEnd& end, const RunPlace& place) {
  Failure f;
  f.code = end.failure;
  f.halt = end.kind != ProgramEnd::Kind::kRuntimeError;
  f.stage = place.stage;
  if (f.halt) {
    // Every halt is over the planet file: its pass, or the chosen planet's record.
    if (!place.game_dir.empty()) f.dos_name = place.game_dir + "ORBITS.DAT";
    f.kind = FileKind::kPlanetFile;
    return f;
  }
  // The operation itself says nothing more: the name and the line are what matter.
  const std::string where = end.record.name.empty() ? end.Where() : end.record.name;
  f.memo_line = end.record.line;
  f.dos_name = where;
  f.kind = KindOf(where);
  return f;
}

// The name /etc/passwd (or /etc/group) gives an id, or "uid N" ("gid N").
std::string NameOfId(const char* table, unsigned id, const char* none) {
  // The table is read as text, so an account known only to another source, such as a directory
  // service, comes out as "uid 1000". An empty table skips the loop and ends the same way.
  const std::string entries = platform::ReadWholeFile(table);
  for (std::size_t at = 0; at < entries.size();) {
    // The min turns "not found" into the end of the text, so a last line without a line end is
    // still looked at.
    const std::size_t end = std::min(entries.find('\n', at), entries.size());
    const std::string line = entries.substr(at, end - at);
    at = end + 1;
    // name:password:id:...
    const std::size_t a = line.find(':');
    // Each colon is looked for only if the one before was found: npos + 1 wraps to 0, and the
    // search would start over at the front of the line.
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    const std::size_t c = b == std::string::npos ? b : line.find(':', b + 1);
    if (c == std::string::npos) continue;
    // In "games:x:5:60:" the colons are at 5, 7 and 9, so the text compared is the one character
    // at 8, "5", and the name returned is "games".
    if (line.substr(b + 1, c - b - 1) == std::to_string(id)) return line.substr(0, a);
  }
  return std::string(none) + " " + std::to_string(id);
}

std::string UserNameOf(uid_t uid) {
  return NameOfId("/etc/passwd", uid, "uid");
}

std::string UserName() {
  return UserNameOf(geteuid());
}

std::string GroupName() {
  return NameOfId("/etc/group", getegid(), "gid");
}

// A file or directory nobody may change, root included, whatever its permissions say: the
// immutable or the append-only attribute (chattr +i, +a), which access() reports as a
// permission.
std::optional<Finding> Unchangeable(const std::string& path, bool dir) {
  // O_NONBLOCK keeps the open of a FIFO from waiting, and O_NOFOLLOW makes a link fail rather than
  // report the attributes of its target. A file that cannot be opened gives no finding and is left
  // to the other tests.
  const int fd =
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (dir ? O_DIRECTORY : 0));
  if (fd < 0) return std::nullopt;
  int flags = 0;
  // Not every file system keeps these attributes; where the call fails there is nothing to report.
  // The descriptor is closed before the result is looked at, so no return leaks it.
  const bool read = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  if (!read) return std::nullopt;
  const std::string what = dir ? "the directory" : "the file";
  if ((flags & FS_IMMUTABLE_FL) != 0)
    return Finding{what +
                       " is immutable (chattr +i; lsattr shows its i): nobody may change it, "
                       "root included",
                   "if it is meant to change, chattr -i " + path + ", then run duskcfg again"};
  if ((flags & FS_APPEND_FL) != 0)
    return Finding{what +
                       " is append-only (chattr +a; lsattr shows its a): nothing in it may "
                       "be rewritten, root included",
                   "if it is meant to change, chattr -a " + path + ", then run duskcfg again"};
  return std::nullopt;
}

// "/games/ORBITS.DAT" gives "/games", "/ORBITS.DAT" gives "/" (the cut would leave an empty
// string), and a name without a slash gives ".".
std::string ParentDir(const std::string& path) {
  const std::size_t sep = path.find_last_of('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : path.substr(0, sep);
}

// Another process that has `path` open, one that has it open for writing first (what holds
// an append): "process 4242 (orbits-sim)", or empty. Only the processes this user may look
// into are seen.
std::string Holder(const std::string& path) {
  const std::optional<policy::Holder> h = policy::FindHolder(path);
  if (!h) return {};
  return "process " + std::to_string(h->pid) + (h->name.empty() ? "" : " (" + h->name + ")");
}

// A DOS open of the file in `mode`, closed again at once: whether the sharing rules let
// it through now. 0 or the DOS code.
std::uint16_t TryOpen(platform::HandleCalls& dos, const std::string& dos_name, std::uint8_t mode) {
  const platform::DosReply r = dos.OpenHandle(dos_name, mode);
  // The value is a handle only when the error is 0. Closing it at once keeps this test from
  // becoming a holder itself.
  if (r.error == 0) dos.CloseHandle(static_cast<std::uint16_t>(r.value));
  return r.error;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

std::optional<Finding> NoAccess(const std::string& path, int mode, const char* what) {
  if (access(path.c_str(), mode) == 0) return std::nullopt;
  // Saved at once, because looking up the user's name reads a file and may change errno.
  const int err = errno;
  const std::string user = UserName();
  Finding f;
  f.reason = ErrnoText(err) + " (" + what + " " + path + ", for user " + user + ", group " +
             GroupName() + ")";
  // On a read-only mount no chmod or chown helps, so the advice differs.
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
  // The size limit is looked at first, since it can stop a write on a disk with plenty of room.
  // The limit is in bytes, while a shell may count in blocks: bash's ulimit -f 100 shows here as
  // 102400.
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
  // f_bavail leaves out the blocks reserved for root, so a disk with only those left counts as
  // full.
  if (vfs.f_bavail > 0 && vfs.f_favail > 0) return std::nullopt;
  Finding f;
  f.reason = vfs.f_bavail == 0
                 ? "No space left on device (the file system of " + dir + " is full)"
                 : "No space left on device (no free inodes on the file system of " + dir + ")";
  f.advice = "free some space there, then run duskcfg again";
  return f;
}

// The holder may be empty: the sharing rules can refuse an open while no process that this user
// may look into is seen. The sentence then simply leaves the name out.
Finding Held(const std::string& holder) {
  Finding f;
  f.cause = Cause::kHeld;
  f.holder = holder;
  f.reason = "held by another program" + (holder.empty() ? "" : ", " + holder) +
             ", which does not let this program at it";
  f.advice = "wait until the game's nodes (or that program) let go of it, then run duskcfg again";
  return f;
}

std::optional<Finding> LockRootRefused(const platform::dos::EmulatorSettings& share,
                                       const std::string& path) {
  std::string message;
  // The second check runs only if the first passes, so the message belongs to the check that
  // failed.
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
  // The text goes to a terminal, so control bytes and bytes beyond ASCII are replaced; an escape
  // sequence in the damaged file cannot act there.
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
      // The stage goes before the code: in an uninstall, any failure on the list is worded as
      // taking lines out.
      if (f.stage == Stage::kUninstall) return "taking the module's lines out of the list " + path;
      // Outside an uninstall the code tells the step: file not open means the append's opening, a
      // disk write error the append itself, and anything else the reading.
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
  // The first cause that fits is returned, so the order matters: what lies around the file (drive,
  // directory, links on the way) comes before the file itself, and permissions come before the
  // trial opens, whose refusal would otherwise pass for another program's hold.
  if (f.code == kInvalidNumber && f.kind == FileKind::kMemo && f.memo_line > 0)
    return DamagedMemo(path, f.memo_line);
  if (h.error == kInvalidDrive)
    return {"no such drive (DUSK_DRIVES names the drives)", "check the path and DUSK_DRIVES"};
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0)
    return {ErrnoText(errno) + " (the directory " + dir + ")",
            "check the game directory, and create what is missing"};
  // Only the directory is given here; a link at the file's own name is judged further down.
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
      // The memo is read at start-up and written at every other stage, which needs both the file
      // and its directory.
      reads = f.stage == Stage::kStartUp;
      changes = makes_names = !reads;
      break;
    case FileKind::kList:
      // For an install that could not open an existing list, this gives reads false, changes true
      // and makes_names false: an append needs a new name only where no list exists yet. An
      // uninstall needs all three.
      reads = f.stage == Stage::kUninstall || (f.code != kFileNotOpen && f.code != kDiskWriteError);
      changes = true;
      makes_names = f.stage == Stage::kUninstall || !h.exists;
      break;
    case FileKind::kListCopy: changes = makes_names = true; break;
    case FileKind::kMailDir:
    case FileKind::kProbe: makes_names = true; break;
    case FileKind::kOther:
    // kNone does not get this far, as Diagnose returns before. For an unknown file both reading
    // and writing are tested, but not its directory.
    case FileKind::kNone: reads = changes = true; break;
  }

  if (makes_names) {
    // Tested before NoAccess, whose advice (chmod, chown) would not lift an attribute.
    if (auto fixed = Unchangeable(dir, true)) return *fixed;
    if (auto no = NoAccess(dir, W_OK | X_OK, "writing in the directory")) return *no;
  }
  // A link where the program writes (or in a list's place) is refused, not followed; and
  // nothing is read from what is no file. Said as it is, since no wait would change it.
  struct stat own {};
  // lstat looks at the name itself, so a link is seen as a link.
  if (h.exists && !h.device && lstat(path.c_str(), &own) == 0) {
    const bool followed = f.kind == FileKind::kPlanetFile ||
                          (f.kind == FileKind::kMemo && f.stage == Stage::kStartUp);
    if (S_ISLNK(own.st_mode) && !followed) {
      char target[4096];
      // readlink adds no terminating zero, so the text is built from the returned length. If it
      // fails, the target is shown as "?".
      const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      const std::string to = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
      return {"it is a symbolic link (to " + to + ", owned by " + UserNameOf(own.st_uid) +
                  "), which duskcfg never writes through",
              "remove the link (rm " + path + "); the game's files are plain files"};
    }
    // A directory where a file belongs: no wait and no retry changes that.
    struct stat seen = own;
    // Only a followed link gets here. If it leads nowhere, seen falls back to the link itself, so
    // the directory test does not match.
    if (S_ISLNK(own.st_mode) && stat(path.c_str(), &seen) != 0) seen = own;
    if (S_ISDIR(seen.st_mode) && f.kind != FileKind::kMailDir)
      return {"it is a directory, where duskcfg keeps or reads a file",
              "move that directory out of the way (mv " + path + " " + path +
                  ".moved), then run duskcfg again"};
    // A plain file normally has one name; with a second, a write would also change what the other
    // name shows. Files that are only read through are exempt.
    if (S_ISREG(own.st_mode) && own.st_nlink > 1 && !followed)
      return {"it has " + std::to_string(own.st_nlink) +
                  " names (hard links), so it may be some other file of the host, which "
                  "duskcfg never writes or copies",
              "see what else it is (find / -xdev -samefile " + path +
                  "); if it is the game's, give it a file of its own (cp -p " + path + " " + path +
                  ".new && mv " + path + ".new " + path + ")"};
    // Past this point the name is a plain file, a followed link, or MAIL as a directory.
    if (!S_ISREG(own.st_mode) && !S_ISLNK(own.st_mode) && !S_ISDIR(own.st_mode))
      return {"it is not a file (a device, FIFO or socket), and nothing is read from it",
              "remove it (rm " + path + "), then run duskcfg again"};
  }
  // stat follows links, so a followed link to a plain file counts as regular. It also overwrites
  // st, which held the directory until now; the tests below need the file's values.
  const bool regular = h.exists && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular && reads)
    if (auto no = NoAccess(path, R_OK, "reading")) return *no;
  if (regular && changes) {
    if (auto fixed = Unchangeable(path, false)) return *fixed;
    if (auto no = NoAccess(path, W_OK, "writing")) return *no;
    // Reached when access() allowed the write although no write bit is set, as it does for root:
    // 0444 & 0222 is 0, while 0644 & 0222 is 0200.
    if ((st.st_mode & 0222) == 0)
      return {"the file is read-only (it has no write permission: DOS's read-only attribute)",
              "make it writable (chmod u+w) if the game means it to change"};
  }
  // A failed read that needed no change and no new name is not blamed on a full disk.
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
    // In a DOS open mode the high digit is the sharing and the low one the access: 0x40 reads and
    // denies others nothing, 0x20 reads and denies them writing.
    if (f.kind == FileKind::kPlanetFile) mode = f.record ? 0x20 : 0x40;
    // Looked up before the trial opens. For a read the holder only adds a name to a refusal; for a
    // change, a holder seen is enough on its own.
    const std::string holder = Holder(path);
    if (reads && TryOpen(dos, f.dos_name, mode) == kAccessDenied) return Held(holder);
    // 0x12 asks for reading and writing and denies others everything, so it conflicts with another
    // program's open even where a plain read would pass.
    if (changes && (!holder.empty() || TryOpen(dos, f.dos_name, 0x12) == kAccessDenied))
      return Held(holder);
  }
  // Comes after the trial opens, so a file that refuses them is reported as held and not as
  // damaged. One byte more than ten records leaves a remainder of 1 and counts as damage, as does
  // an empty file.
  if (f.kind == FileKind::kPlanetFile && h.exists && stat(path.c_str(), &st) == 0 &&
      (st.st_size == 0 || st.st_size % static_cast<off_t>(kRecordSize) != 0))
    return {"the file is damaged: " + std::to_string(st.st_size) +
                " bytes, not a whole number of planet records",
            "restore it from a backup, or let the game's own programs rebuild it", Cause::kGame};
  if (f.kind == FileKind::kPlanetFile && !h.exists)
    return {"there is no such file", "check the game directory", Cause::kGame};
  // Every test passed, so the obstacle is taken to have been passing: the cause is kHeld, which
  // tells the caller that a retry is worthwhile.
  Finding none;
  none.reason = "nothing stands in the way now";
  if (f.code != 0)
    none.reason += " (it was DOS error " + std::to_string(f.code) + ", " +
                   std::string(policy::ErrorText(f.code).view()) + ")";
  none.advice = "whatever held it has let go: run duskcfg again";
  none.cause = Cause::kHeld;
  return none;
}

}  // namespace

// Without an installer the defaults stay and known is false, which keeps Diagnose from taking a
// normal end for a halt over the record.
RunPlace PlaceOf(const Installer* installer) {
  RunPlace place;
  if (installer == nullptr) return place;
  place.stage = installer->CurrentStage();
  place.game_dir = std::string(installer->GameDir().view());
  place.quit = installer->MenuKey() == 'Q';
  place.known = true;
  return place;
}

std::string Diagnosis(const ProgramEnd& end, const Installer* installer, platform::Dos& dos,
                      const platform::dos::EmulatorSettings& share) {
  return Diagnose(end, PlaceOf(installer), dos, share).text;
}

Diagnosed Diagnose(const ProgramEnd& end, const RunPlace& place, platform::Dos& dos,
                   const platform::dos::EmulatorSettings& share) {
  Diagnosed d;
  if (end.signal != 0) return d;
  // An end with code 0 in a dialogue that was not left by Q is the halt over the chosen planet's
  // record. With Q chosen, the same end returns an empty result below.
  const bool record_halt =
      end.kind == ProgramEnd::Kind::kEnd && end.code == 0 && place.known && !place.quit;
  if (end.kind == ProgramEnd::Kind::kEnd && !record_halt) return d;
  // Running out of memory concerns no file, so it is answered before any name is looked for; path
  // and doing stay empty.
  if (end.kind == ProgramEnd::Kind::kRuntimeError && end.failure == kHeapOverflow) {
    d.reason = "ran out of memory (" + end.Where() + "); nothing was left half-written";
    d.advice = "free some memory, or raise this shell's limit (ulimit -v), and run it again";
    d.text = "duskcfg: " + d.reason + ".\nduskcfg: " + d.advice + ".\n";
    return d;
  }

  Failure f = Understand(end, place);
  f.record = record_halt;
  // Without a usable name there is nothing to test on the host: only the code and the place are
  // told, and the advice stays empty.
  if (f.dos_name.empty() || f.kind == FileKind::kNone) {
    d.reason = "stopped by DOS error " + std::to_string(f.code) + " at " + end.Where();
    d.text = "duskcfg: " + d.reason + ".\n";
    return d;
  }
  const platform::dos::HostName h = dos.Names().Resolve(f.dos_name);
  // A name that resolves to nothing is shown in its DOS form, and Reason, which needs a host path,
  // is not called.
  const std::string path = h.path.empty() ? f.dos_name : h.path;
  Finding why = h.path.empty() ? Finding{"the name has no host path", "check the path"}
                               : Reason(f, dos, h, share);
  if (f.halt)
    why.reason = (record_halt ? "the chosen planet's record could not be read: "
                              : "it could not be read for 3 seconds: ") +
                 why.reason;

  d.doing = Doing(f, path);
  d.path = path;
  d.reason = why.reason;
  d.cause = why.cause;
  d.holder = why.holder;
  std::string out = "duskcfg: " + d.doing + ": " + why.reason + ".\n";
  std::string advice = why.advice;
  // The prefix goes into both d.advice and the printed text, so nobody repeats an install whose
  // line is already in the list.
  if (f.kind == FileKind::kMemo && f.stage == Stage::kInstall)
    advice =
        "the module's line is in the planet's list already; only the memo of the game "
        "and planet could not be written: " +
        advice;
  // Reasons and advice are kept without a full stop; it is added only here, in the printed lines.
  out += "duskcfg: " + advice + ".\n";
  d.advice = advice;
  d.text = out;
  return d;
}

}  // namespace app
