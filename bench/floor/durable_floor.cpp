// bench-floor: the file work of one scripted install or uninstall and nothing more, written
// the plain way with durable writes, as the yardstick the installer's own runs are measured
// against. It shares no code with the installer: only POSIX calls, no DOS layer, no sharing
// locks, no case-insensitive lookups, so it shows what the work itself costs on this disk.
//
//   bench-floor install|uninstall [--lease] [--no-sync] [--lower]
//
// Started from the module's directory as the installer is (HOME: the directory of this
// program's file, holding the memo DUSKIGM.DAT). DOS drive letters map to host directories
// as DUSK_DRIVES says ("C=/srv/dos"), drive C: being "/" without it. The game's names are
// taken as spelled in the memo, or with --lower in lower case (a Linux game directory: the
// floor knows the host's names and looks none up). --lease takes a write lease on the file
// that is replaced (the list for an uninstall, the memo for an install) from before it is
// read until after the exchange; --no-sync leaves out every sync, to show what they cost.
//
// It syncs what the installer syncs and changes the directories as it does: the data of each
// file it writes (fdatasync), a directory where a name in it was made, exchanged or removed
// (MAIL only when the list is new), and a replace as an exchange of the new file with the old
// and the old one's removal.
//
// Exit 0 when the work was done or refused as the installer refuses it (the reason on
// stdout); otherwise a line on stderr and exit 1.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char kModuleName[] = "`%D`7u`9s`!k's Satell`9i`7t`%e";
constexpr std::size_t kRecordSize = 2269;
constexpr int kTableSize = 100;
constexpr int kSlotsOffset = 1191;
constexpr int kSlotCount = 20;
constexpr std::size_t kLineLimit = 255;  // the game reads this much of each line

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "bench-floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void Refuse(const char* why) {
  std::fprintf(stderr, "bench-floor: %s\n", why);
  std::exit(1);
}

// An answer the installer gives too: the work is not done, and nothing failed.
[[noreturn]] void Decline(const char* why) {
  std::printf("%s\n", why);
  std::exit(0);
}

void WriteAll(int fd, const std::string& bytes, const std::string& name) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write", name);
    done += static_cast<std::size_t>(n);
  }
}

std::string ReadWhole(int fd, const std::string& name) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("read", name);
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

int OpenDir(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("open", path);
  return fd;
}

// A name of our own in `dir`, created exclusively and never through a link.
int CreateNew(int dir, const std::string& dir_name, std::string& name, const char* pattern) {
  for (unsigned n = static_cast<unsigned>(getpid());; ++n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, pattern, n & 0xFFFFFFu);
    int fd = openat(dir, buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      name = buf;
      return fd;
    }
    if (errno != EEXIST) Fail("create in", dir_name);
  }
}

struct Drives {
  std::string map;  // DUSK_DRIVES, or ""
  std::string Root(char letter) const {
    std::size_t i = 0;
    while (i < map.size()) {
      std::size_t end = map.find(';', i);
      if (end == std::string::npos) end = map.size();
      if (end - i > 2 && (map[i] | 0x20) == (letter | 0x20) && map[i + 1] == '=')
        return map.substr(i + 2, end - i - 2);
      i = end + 1;
    }
    if (map.empty() && (letter | 0x20) == 'c') return "/";
    Refuse("a drive letter that DUSK_DRIVES does not map");
  }
  // "C:\GAME\" to "/srv/dos/GAME/".
  std::string Host(const std::string& dos) const {
    if (dos.size() < 3 || dos[1] != ':' || dos[2] != '\\') Refuse("not a full DOS path");
    std::string host = Root(dos[0]);
    if (host.back() == '/') host.pop_back();
    for (std::size_t i = 2; i < dos.size(); ++i) host += dos[i] == '\\' ? '/' : dos[i];
    return host;
  }
  // The reverse, for our own directory: "/srv/dos/HOME/" to "C:\HOME\".
  std::string Dos(const std::string& host) const {
    std::string root = map.empty() ? "/" : Root('C');
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    if (host.compare(0, root.size(), root) != 0 || (root != "/" && host[root.size()] != '/'))
      Refuse("the program is not on drive C:");
    std::string dos = "C:";
    if (root == "/") dos += '\\';
    for (std::size_t i = root == "/" ? 1 : root.size(); i < host.size(); ++i)
      dos += host[i] == '/' ? '\\' : host[i];
    return dos;
  }
};

struct Options {
  bool sync = true;
  bool lease = false;
  bool lower = false;
  Drives drives;

  void Sync(int fd, const std::string& name) const {
    if (sync && fsync(fd) != 0) Fail("fsync", name);
  }
  void SyncData(int fd, const std::string& name) const {
    if (sync && fdatasync(fd) != 0) Fail("fdatasync", name);
  }
  // A name of the game's directory as the host spells it.
  std::string Host(std::string name) const {
    if (lower)
      for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
  }
  void TakeLease(int fd, const std::string& name) const {
    if (lease && fcntl(fd, F_SETLEASE, F_WRLCK) != 0) Fail("lease on", name);
  }
  void DropLease(int fd, const std::string& name) const {
    if (lease && fcntl(fd, F_SETLEASE, F_UNLCK) != 0) Fail("lease off", name);
  }
};

struct Memo {
  std::string game_dir;  // DOS, as written: ends with a backslash
  int planet = 0;
};

struct Start {
  std::string home;      // host, ends with '/'
  std::string dos_home;  // ends with '\'
  Memo memo;
  std::string game;  // host, ends with '/'
  int mail = -1;     // the game's MAIL directory
  std::string mail_name;
  int orbits = -1;  // ORBITS.DAT, read up to the table's size
};

// What both dialogues do before their own work: find home, read the memo, check the game's
// directory (ORBITS.DAT there, MAIL writable) and make the planet pass.
Start Begin(const Options& o) {
  const Drives& drives = o.drives;
  Start s;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) Fail("readlink", "/proc/self/exe");
  exe[n] = '\0';
  s.home.assign(exe, static_cast<std::size_t>(n));
  s.home.erase(s.home.rfind('/') + 1);
  s.dos_home = drives.Dos(s.home);

  const std::string memo_name = s.home + "DUSKIGM.DAT";
  int memo = open(memo_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (memo < 0) Fail("open", memo_name);
  const std::string text = ReadWhole(memo, memo_name);
  close(memo);
  std::size_t eol = text.find("\r\n");
  if (eol == std::string::npos) Refuse("a memo without its two lines");
  s.memo.game_dir = text.substr(0, eol);
  s.memo.planet = std::atoi(text.c_str() + eol + 2);
  if (s.memo.planet <= 0) Refuse("a memo without a planet");
  s.game = drives.Host(o.Host(s.memo.game_dir));

  const std::string orbits = s.game + o.Host("ORBITS.DAT");
  struct stat st {};
  if (stat(orbits.c_str(), &st) != 0) Fail("stat", orbits);
  if (!S_ISREG(st.st_mode)) Refuse("ORBITS.DAT is not a file");

  s.mail_name = s.game + o.Host("MAIL");
  s.mail = open(s.mail_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.mail < 0 && errno == ENOENT) {
    if (mkdir(s.mail_name.c_str(), 0777) != 0) Fail("mkdir", s.mail_name);
    s.mail = OpenDir(s.mail_name);
  }
  if (s.mail < 0) Fail("open", s.mail_name);
  // That files can be made there, as the installer asks it: a file without a name.
  int probe = openat(s.mail, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (probe < 0) Fail("make a file in", s.mail_name);
  close(probe);

  s.orbits = open(orbits.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.orbits < 0) Fail("open", orbits);
  if (fstat(s.orbits, &st) != 0) Fail("fstat", orbits);
  const long records = static_cast<long>(static_cast<std::size_t>(st.st_size) / kRecordSize);
  char record[kRecordSize];
  for (long i = 0; i < records && i < kTableSize; ++i)
    if (read(s.orbits, record, kRecordSize) != static_cast<ssize_t>(kRecordSize))
      Fail("read", orbits);
  if (s.memo.planet > records) Refuse("the memo's planet is past the last record");
  return s;
}

bool HasModule(const std::string& text, std::size_t begin, std::size_t end) {
  const std::size_t seen = end - begin < kLineLimit ? end - begin : kLineLimit;
  return std::string_view(text).substr(begin, seen).find(kModuleName) != std::string_view::npos;
}

// `temp`, written and synced, takes the place of `name` in `dir`: exchanged with it, the old
// file then removed, the directory synced.
void Exchange(const Options& o, int dir, const std::string& dir_name, const std::string& temp,
              const std::string& name) {
  if (renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0) Fail("exchange", temp);
  if (unlinkat(dir, temp.c_str(), 0) != 0) Fail("unlink", temp);
  o.Sync(dir, dir_name);
}

int Install(const Options& o) {
  Start s = Begin(o);
  char record[kRecordSize];
  const off_t at = static_cast<off_t>(s.memo.planet - 1) * static_cast<off_t>(kRecordSize);
  if (pread(s.orbits, record, kRecordSize, at) != static_cast<ssize_t>(kRecordSize))
    Fail("read", "ORBITS.DAT");
  close(s.orbits);
  int slots = 0;
  for (int i = 0; i < kSlotCount; ++i) slots += record[kSlotsOffset + i] != 0;

  const std::string list_name = o.Host("IGM" + std::to_string(s.memo.planet) + ".DAT");
  constexpr int kAppend = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
  int list = openat(s.mail, list_name.c_str(), kAppend);
  const bool made = list < 0 && errno == ENOENT;
  if (made) list = openat(s.mail, list_name.c_str(), kAppend | O_CREAT | O_EXCL, 0666);
  if (list < 0) Fail("open", list_name);
  const std::string old = ReadWhole(list, list_name);
  // Every line counts, an empty list as one.
  int lines = 0;
  std::size_t i = 0;
  do {
    std::size_t end = old.find('\n', i);
    if (end == std::string::npos) end = old.size();
    ++lines;
    if (HasModule(old, i, end)) Decline("the module is on that planet already");
    i = end + 1;
  } while (i < old.size());
  if (!old.empty() && lines + slots > 7) Decline("eight modules on that planet already");
  std::string line = !old.empty() && old.back() != '\n' ? "\r\n" : "";
  line += std::string(kModuleName) + "|" + s.dos_home + "DUSK.EXE *\r\n";
  WriteAll(list, line, list_name);
  o.SyncData(list, list_name);
  close(list);
  if (made) o.Sync(s.mail, s.mail_name);
  close(s.mail);

  const std::string memo_text = s.memo.game_dir + "\r\n" + std::to_string(s.memo.planet) + "\r\n";
  int home = OpenDir(s.home);
  int memo = -1;
  if (o.lease) {
    memo = openat(home, "DUSKIGM.DAT", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (memo < 0) Fail("open", "DUSKIGM.DAT");
    o.TakeLease(memo, "DUSKIGM.DAT");
  }
  std::string temp;
  int fd = CreateNew(home, s.home, temp, "DK%06X.$$$");
  WriteAll(fd, memo_text, temp);
  o.SyncData(fd, temp);
  if (close(fd) != 0) Fail("close", temp);
  Exchange(o, home, s.home, temp, "DUSKIGM.DAT");
  if (memo >= 0) {
    o.DropLease(memo, "DUSKIGM.DAT");
    close(memo);
  }
  close(home);
  WriteAll(STDOUT_FILENO, "WORLD INSTALLED.\n", "stdout");
  return 0;
}

int Uninstall(const Options& o) {
  Start s = Begin(o);
  close(s.orbits);
  const std::string list_name = o.Host("IGM" + std::to_string(s.memo.planet) + ".DAT");
  int list = openat(s.mail, list_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (list < 0) Fail("open", list_name);
  o.TakeLease(list, list_name);
  struct stat st {};
  if (fstat(list, &st) != 0) Fail("fstat", list_name);
  if (!S_ISREG(st.st_mode)) Refuse("the list is not a file");
  const std::string old = ReadWhole(list, list_name);
  std::string kept;
  for (std::size_t i = 0; i < old.size();) {
    std::size_t end = old.find('\n', i);
    end = end == std::string::npos ? old.size() : end + 1;
    if (!HasModule(old, i, end)) kept.append(old, i, end - i);
    i = end;
  }
  if (kept.size() == old.size()) Decline("the module is not on that planet");

  if (kept.empty()) {
    if (unlinkat(s.mail, list_name.c_str(), 0) != 0) Fail("unlink", list_name);
    o.Sync(s.mail, s.mail_name);
  } else {
    const std::string copy_name = o.Host("IGM" + std::to_string(s.memo.planet) + ".BAK");
    int copy = openat(s.mail, copy_name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (copy < 0) Fail("create", copy_name);
    WriteAll(copy, kept, copy_name);
    o.SyncData(copy, copy_name);
    if (close(copy) != 0) Fail("close", copy_name);
    Exchange(o, s.mail, s.mail_name, copy_name, list_name);
  }
  o.DropLease(list, list_name);
  close(list);
  close(s.mail);
  WriteAll(STDOUT_FILENO, "Found a copy and removed it\n", "stdout");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] = "usage: bench-floor install|uninstall [--lease] [--no-sync] [--lower]";
  if (argc < 2) Refuse(kUsage);
  Options o;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lease") == 0)
      o.lease = true;
    else if (std::strcmp(argv[i], "--no-sync") == 0)
      o.sync = false;
    else if (std::strcmp(argv[i], "--lower") == 0)
      o.lower = true;
    else
      Refuse(kUsage);
  }
  // A lease broken by another opener would otherwise end us with SIGIO.
  if (o.lease) signal(SIGIO, SIG_IGN);
  const char* map = std::getenv("DUSK_DRIVES");
  o.drives.map = map != nullptr ? map : "";
  if (std::strcmp(argv[1], "install") == 0) return Install(o);
  if (std::strcmp(argv[1], "uninstall") == 0) return Uninstall(o);
  Refuse(kUsage);
}
