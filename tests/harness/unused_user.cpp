/*
 * Finds a user id with neither an account nor a lock directory. The constructor creates nothing on
 * disk. Give changes ownership there, while As only builds a command line for the caller to run.
 */
#include "harness/unused_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace testing_support {

namespace fs = std::filesystem;

UnusedUser::UnusedUser() {
  // Within the ids a container's user namespace usually maps.
  constexpr uid_t kFirst = 40000, kSpan = 20000;
  // Pid 3001 gives 21007 % 20000 = 1007, so the search starts at 41007; after 59999 it wraps to
  // 40000.
  uid_t uid = kFirst + static_cast<uid_t>(getpid()) * 7 % kSpan;
  for (uid_t tries = 0; tries < kSpan; ++tries, uid = kFirst + (uid - kFirst + 1) % kSpan) {
    root_ = "/tmp/dosemu2_" + std::to_string(uid);
    struct stat st {};
    if (getpwuid(uid) == nullptr && lstat(root_.c_str(), &st) != 0) break;
  }
  uid_ = uid;
}

UnusedUser::~UnusedUser() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void UnusedUser::Give(const std::string& path) const {
  lchown(path.c_str(), uid_, uid_);
  std::error_code ec;
  // Links to directories are not entered and lchown changes the link itself, so a target outside
  // the tree keeps its owner.
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    lchown(it->path().c_str(), uid_, uid_);
  }
}

std::vector<std::string> UnusedUser::As(const std::vector<std::string>& argv) const {
  std::string setpriv;
  for (const char* p : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (access(p, X_OK) == 0) {
      setpriv = p;
      break;
    }
  }
  if (setpriv.empty()) return {};
  const std::string id = std::to_string(uid_);
  // The final "sh" becomes $0, so argv starts at $1 and "$@" passes each argument on unsplit.
  std::vector<std::string> run = {setpriv,
                                  "--reuid=" + id,
                                  "--regid=" + id,
                                  "--clear-groups",
                                  "/bin/sh",
                                  "-c",
                                  "umask 022; exec \"$@\"",
                                  "sh"};
  run.insert(run.end(), argv.begin(), argv.end());
  return run;
}

}  // namespace testing_support
