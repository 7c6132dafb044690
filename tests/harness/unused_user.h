#pragma once
// A user id that no one on this machine has, for a test run as root that plays the game's
// own user: its files are given to it, and its dosemu2 lock root (/tmp/dosemu2_<uid>, the
// default, so shared with every suite on the machine) is removed with everything in it at
// the end. Picked from the test's pid, so that suites running at once pick different ones.

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class UnusedUser {
 public:
  UnusedUser();
  ~UnusedUser();
  UnusedUser(const UnusedUser&) = delete;
  UnusedUser& operator=(const UnusedUser&) = delete;

  uid_t uid() const { return uid_; }
  // Its dosemu2 lock root: absent at the start.
  const std::string& root() const { return root_; }
  // Gives `path`, and everything under it, to this user (and a group of the same number).
  void Give(const std::string& path) const;
  // `argv` run as this user (setpriv; a umask of 022, as a user's shell has it), or empty
  // when setpriv is not there.
  std::vector<std::string> As(const std::vector<std::string>& argv) const;

 private:
  uid_t uid_ = 0;
  std::string root_;
};

}  // namespace testing_support
