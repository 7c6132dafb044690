// dosemu2-peer: does to the host files and the lock root exactly what dosemu2 does when a DOS
// program opens, creates, erases or renames a file on one of its drives, and nothing more.
// It stands in for a game node running under dosemu2 in the tests. Written on its own, not
// from the installer's code, so that a mistake there cannot hide here.
//
//   dosemu2-peer ROOT open PATH MODE SECONDS   hold PATH open (MODE: the DOS open-mode byte)
//   dosemu2-peer ROOT create PATH SECONDS      create (or empty) PATH and hold it
//   dosemu2-peer ROOT erase PATH
//   dosemu2-peer ROOT rename FROM TO
//
// PATH is the host path as dosemu2 builds it from its drive root. An open or create prints
// "holding" and holds for SECONDS; a refusal prints dosemu2's DOS error code (32 a sharing
// violation, 5 access denied) and exits with 1; erase and rename print 0 or the code.

#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_root;

struct Lock {
  std::string owner;  // the owner file, inside the lock directory
  std::string lock;   // the lock directory
  std::string group;  // its group directory
  int dir_fd = -1;
  int owner_fd = -1;
};

void Collect(const std::string& lock) {
  std::string pattern = lock + "/LCK..*";
  glob_t gl{};
  if (glob(pattern.c_str(), GLOB_ERR | GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &gl) == 0) {
    for (size_t i = 0; i < gl.gl_pathc; ++i) {
      int fd = open(gl.gl_pathv[i], O_RDONLY);
      if (fd < 0) continue;
      if (flock(fd, LOCK_SH | LOCK_NB) == 0) unlink(gl.gl_pathv[i]);
      close(fd);
    }
    globfree(&gl);
  }
}

// nullptr when the lock cannot be made or (not waiting) is held.
Lock* OpenLock(const std::string& group_name, const std::string& name, bool excl, bool wait) {
  std::string group = g_root + "/" + group_name;
  std::string lock = group + "/" + name;
  std::string tmp_dir = g_root + "/" + name + ".XXXXXX";
  if (!mkdtemp(tmp_dir.data())) return nullptr;
  chmod(tmp_dir.c_str(), S_IRWXU | S_IRWXG);
  std::string tmp_file = tmp_dir + "/LCK.." + std::to_string(getpid()) + "_XXXXXX";
  int tmp_fd = mkstemp(tmp_file.data());
  if (tmp_fd < 0) {
    rmdir(tmp_dir.c_str());
    return nullptr;
  }
  std::string owner = lock + tmp_file.substr(tmp_dir.size());
  if (flock(tmp_fd, LOCK_EX) != 0) {
    rmdir(tmp_dir.c_str());
    close(tmp_fd);
    return nullptr;
  }
  for (;;) {
    if (mkdir(group.c_str(), 0775) != 0 && errno != EEXIST) {
      unlink(tmp_file.c_str());
      rmdir(tmp_dir.c_str());
      close(tmp_fd);
      return nullptr;
    }
    if (rename(tmp_dir.c_str(), lock.c_str()) == 0) break;
    if (errno == ENOENT) continue;
    if (errno != EEXIST && errno != ENOTEMPTY) {
      unlink(tmp_file.c_str());
      rmdir(tmp_dir.c_str());
      rmdir(group.c_str());
      close(tmp_fd);
      return nullptr;
    }
    if (rename(tmp_file.c_str(), owner.c_str()) != 0) {
      if (errno == ENOENT) continue;
      unlink(tmp_file.c_str());
      rmdir(tmp_dir.c_str());
      rmdir(group.c_str());
      close(tmp_fd);
      return nullptr;
    }
    rmdir(tmp_dir.c_str());
    break;
  }
  Collect(lock);
  int fd = open(lock.c_str(), O_RDONLY | O_DIRECTORY);
  bool ok = fd >= 0 && flock(fd, (excl ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB)) == 0;
  if (!ok) {
    if (fd >= 0) close(fd);
    unlink(owner.c_str());
    rmdir(lock.c_str());
    rmdir(group.c_str());
    close(tmp_fd);
    return nullptr;
  }
  return new Lock{owner, lock, group, fd, tmp_fd};
}

void CloseLock(Lock* l) {
  if (!l) return;
  unlink(l->owner.c_str());
  close(l->owner_fd);
  rmdir(l->lock.c_str());
  close(l->dir_fd);
  rmdir(l->group.c_str());
  delete l;
}

std::string Key(const std::string& path) {
  std::string k = path;
  for (char& c : k) {
    if (c == '/') c = '\\';
  }
  return k;
}

bool IsHeld(const std::string& name) {
  Lock* probe = OpenLock("dosemu2_sh", name, true, false);
  if (!probe) return true;
  CloseLock(probe);
  return false;
}

enum { kCompat, kNoncompat, kDenyR, kDenyW, kR, kW, kCount };
const char* const kSuffix[kCount] = {"compat", "noncompat", "denyR", "denyW", "R", "W"};

std::string MarkerName(const std::string& key, int id) {
  return key + "." + kSuffix[id];
}
bool MarkerHeld(const std::string& key, int id) {
  return IsHeld(MarkerName(key, id));
}
void TakeMarker(const std::string& key, int id, Lock** locks) {
  locks[id] = OpenLock("dosemu2_sh", MarkerName(key, id), false, true);
}

int OpenCompat(const std::string& key, int flags, Lock** locks) {
  if (MarkerHeld(key, kNoncompat)) return -1;
  TakeMarker(key, kCompat, locks);
  if (flags != O_WRONLY) TakeMarker(key, kR, locks);
  if (flags == O_WRONLY || flags == O_RDWR) TakeMarker(key, kW, locks);
  return 0;
}

int OpenShare(const std::string& key, int flags, int share, Lock** locks) {
  const bool deny_r = share == 3 || share == 1;
  const bool deny_w = share == 2 || share == 1;
  if (MarkerHeld(key, kCompat)) return -1;
  if (flags != O_WRONLY && MarkerHeld(key, kDenyR)) return -1;
  if ((flags == O_WRONLY || flags == O_RDWR) && MarkerHeld(key, kDenyW)) return -1;
  if (deny_r && MarkerHeld(key, kR)) return -1;
  if (deny_w && MarkerHeld(key, kW)) return -1;
  TakeMarker(key, kNoncompat, locks);
  if (flags != O_WRONLY) TakeMarker(key, kR, locks);
  if (flags == O_WRONLY || flags == O_RDWR) TakeMarker(key, kW, locks);
  if (deny_r) TakeMarker(key, kDenyR, locks);
  if (deny_w) TakeMarker(key, kDenyW, locks);
  return 0;
}

void HoldFor(int seconds) {
  std::printf("holding\n");
  std::fflush(stdout);
  sleep(static_cast<unsigned>(seconds));
}

void CloseFile(int fd, Lock* open_marker, Lock** locks) {
  close(fd);
  CloseLock(open_marker);
  for (int i = 0; i < kCount; ++i) CloseLock(locks[i]);
}

int Refuse(int code) {
  std::printf("%d\n", code);
  return 1;
}

int DoOpen(const std::string& path, int mode, int seconds) {
  const int access = mode & 0x0F;
  const int share = (mode >> 4) & 7;
  const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  const bool writable = flags == O_WRONLY || flags == O_RDWR;
  const std::string key = Key(path);
  Lock* locks[kCount] = {};
  Lock* mutex = OpenLock("dosemu2_ex", key, true, true);
  if (!mutex) return Refuse(5);
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    CloseLock(mutex);
    return Refuse(5);
  }
  int err;
  if (share == 0) {
    err = OpenCompat(key, flags, locks);
    if (err && !writable && !MarkerHeld(key, kDenyR) && !MarkerHeld(key, kW)) err = 0;
  } else {
    const bool deny_r = share == 3 || share == 1;
    err = OpenShare(key, flags, share, locks);
    if (err && !writable && !deny_r && MarkerHeld(key, kCompat) && !MarkerHeld(key, kW)) {
      err = 0;
    }
  }
  if (err) {
    close(fd);
    CloseLock(mutex);
    return Refuse(32);
  }
  Lock* open_marker = OpenLock("dosemu2_sh", key, false, true);
  if (!open_marker) {
    for (int i = 0; i < kCount; ++i) CloseLock(locks[i]);
    close(fd);
    CloseLock(mutex);
    return Refuse(32);
  }
  CloseLock(mutex);
  HoldFor(seconds);
  CloseFile(fd, open_marker, locks);
  return 0;
}

int DoCreate(const std::string& path, int seconds) {
  const std::string key = Key(path);
  Lock* locks[kCount] = {};
  Lock* mutex = OpenLock("dosemu2_ex", key, true, true);
  if (!mutex) return Refuse(5);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    CloseLock(mutex);
    return Refuse(5);
  }
  Lock* open_marker = nullptr;
  if (OpenCompat(key, O_RDWR, locks) == 0) open_marker = OpenLock("dosemu2_sh", key, false, true);
  if (!open_marker) {
    for (int i = 0; i < kCount; ++i) CloseLock(locks[i]);
    unlink(path.c_str());
    close(fd);
    CloseLock(mutex);
    return Refuse(5);
  }
  CloseLock(mutex);
  HoldFor(seconds);
  CloseFile(fd, open_marker, locks);
  return 0;
}

// -1 absent, 0 there and closed, 1 open somewhere.
int Opened(const std::string& path) {
  if (IsHeld(Key(path))) return 1;
  return access(path.c_str(), F_OK) == 0 ? 0 : -1;
}

int Report(int code) {
  std::printf("%d\n", code);
  return code == 0 ? 0 : 1;
}

int DoErase(const std::string& path) {
  Lock* mutex = OpenLock("dosemu2_ex", Key(path), true, true);
  if (!mutex) return Report(5);
  int rc = Opened(path);
  if (rc != 0) {
    CloseLock(mutex);
    return Report(rc < 0 ? 2 : 5);
  }
  rc = unlink(path.c_str());
  CloseLock(mutex);
  return Report(rc != 0 ? 2 : 0);
}

int DoRename(const std::string& from, const std::string& to) {
  Lock* mutex = OpenLock("dosemu2_ex", Key(from), true, true);
  if (!mutex) return Report(5);
  int rc = Opened(from);
  if (rc != 0) {
    CloseLock(mutex);
    return Report(rc < 0 ? 2 : 5);
  }
  Lock* mutex2 = OpenLock("dosemu2_ex", Key(to), true, true);
  if (!mutex2) {
    CloseLock(mutex);
    return Report(5);
  }
  if (Opened(to) != -1) {
    CloseLock(mutex2);
    CloseLock(mutex);
    return Report(5);
  }
  rc = rename(from.c_str(), to.c_str());
  CloseLock(mutex2);
  CloseLock(mutex);
  return Report(rc != 0 ? 2 : 0);
}

int Usage() {
  std::fputs(
      "usage: dosemu2-peer ROOT open PATH MODE SECONDS | create PATH SECONDS | erase PATH | "
      "rename FROM TO\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  g_root = argv[1];
  // dosemu2 makes its lock root at start and leaves it.
  mkdir(g_root.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
  const std::string cmd = argv[2];
  std::vector<std::string> a(argv + 3, argv + argc);
  if (cmd == "open" && a.size() == 3) {
    return DoOpen(a[0], static_cast<int>(std::strtol(a[1].c_str(), nullptr, 0)),
                  std::atoi(a[2].c_str()));
  }
  if (cmd == "create" && a.size() == 2) return DoCreate(a[0], std::atoi(a[1].c_str()));
  if (cmd == "erase" && a.size() == 1) return DoErase(a[0]);
  if (cmd == "rename" && a.size() == 2) return DoRename(a[0], a[1]);
  return Usage();
}
