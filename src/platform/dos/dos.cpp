#include "platform/dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/share_locks.h"

namespace platform {

namespace {

// Without a trailing separator, but for the root.
std::string HostCwd() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) break;
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string(1, '/');
    buf.resize(buf.size() * 2);
  }
  std::string_view cwd(buf.data());
  if (cwd.empty() || cwd.front() != '/') return std::string(1, '/');
  while (cwd.size() > 1 && cwd.back() == '/') cwd.remove_suffix(1);
  return std::string(cwd);
}

// DOS refuses to erase, rename or replace a file that some program holds open; a trial
// claim that denies everything finds any open of it, in this process or another. Only
// regular files carry claims: a link, a directory or a vanished name is nobody's open file.
std::uint16_t HeldOpen(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  // The claim needs a description open for reading. A file we may not read can still be
  // held by a program that may, so it counts as in use rather than free.
  if (fd < 0) return errno == ENOENT ? 0 : 5;
  std::uint16_t code = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) code = dos::ClaimShare(fd, 0x10);
  close(fd);
  return code;
}

}  // namespace

Dos::Dos(IoStatus& io) : io_(io), cwd_(HostCwd()) {}

Dos::~Dos() {
  for (auto& [handle, file] : handles_) {
    if (file.lock_fd >= 0) close(file.lock_fd);
    close(file.fd);
  }
}

std::string Dos::CurrentDir() const {
  return dos::DosStyle(cwd_);
}

std::string Dos::ProgramPath() const {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < buf.size()) {
      return dos::DosStyle(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    if (buf.size() > (1u << 20)) return "";
    buf.resize(buf.size() * 2);
  }
}

dos::HostName Dos::Resolve(std::string_view name) const {
  return dos::Resolve(name, cwd_);
}

void Dos::ChDir(std::string_view name) {
  if (dos::IsDriveOnly(name)) {
    if (name[0] == 'c' || name[0] == 'C') {
      drive_ = 'C';
    } else {
      io_.Fail(15);
    }
    return;
  }
  dos::HostName h = Resolve(name);
  if (h.error != 0) {
    io_.Fail(h.error);
    return;
  }
  struct stat st {};
  if (!h.exists || stat(h.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    io_.Fail(3);
    return;
  }
  cwd_ = h.path;
  // A name with a drive letter makes that drive current; C: is the only one.
  drive_ = 'C';
}

void Dos::MkDir(std::string_view name) {
  dos::HostName h = Resolve(name);
  if (h.error == 0 && h.exists) h.error = 5;
  if (h.error == 0 && mkdir(h.CallPath().c_str(), 0777) != 0) {
    h.error = dos::DosCode(errno, dos::ErrnoUse::kPathPart);
  }
  if (h.error != 0) io_.Fail(h.error);
}

void Dos::Erase(std::string_view name) {
  dos::HostName h = Resolve(name);
  if (h.error == 0 && !h.exists) h.error = 2;
  if (h.error == 0) h.error = HeldOpen(h.path);
  if (h.error == 0 && unlink(h.CallPath().c_str()) != 0) {
    h.error = dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  if (h.error != 0) io_.Fail(h.error);
}

void Dos::Rename(std::string_view from, std::string_view to) {
  MoveName(from, to, false);
}

void Dos::Replace(std::string_view from, std::string_view to) {
  MoveName(from, to, true);
}

void Dos::MoveName(std::string_view from, std::string_view to, bool replace) {
  dos::HostName src = Resolve(from);
  if (src.error == 0 && !src.exists) src.error = 2;
  if (src.error != 0) {
    io_.Fail(src.error);
    return;
  }
  dos::HostName dst = Resolve(to);
  if (dst.error == 0 && dst.exists && !replace) dst.error = 5;
  if (dst.error != 0) {
    io_.Fail(dst.error);
    return;
  }
  std::uint16_t code = HeldOpen(src.path);
  // Renaming over a held target would leave its holder writing into an unlinked file.
  if (code == 0 && dst.exists) code = HeldOpen(dst.path);
  if (code == 0) {
    const std::string a = src.CallPath(), b = dst.CallPath();
    int rc = replace ? rename(a.c_str(), b.c_str())
                     : renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE);
    // A file system without the no-replace flag: the target was found absent just above.
    if (rc != 0 && !replace && errno == EINVAL) rc = rename(a.c_str(), b.c_str());
    if (rc != 0) code = dos::DosCode(errno, dos::ErrnoUse::kName);
  }
  if (code != 0) io_.Fail(code);
}

}  // namespace platform
