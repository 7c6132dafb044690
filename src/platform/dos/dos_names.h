#pragma once
// DOS names on a Linux file system: drive C: is the host root, `\` and `/` both separate,
// and each component is looked up without regard to case, the way a DOS program expects
// its upper-case names to find the files.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dos {

struct HostName {
  std::uint16_t error = 0;  // 0, or the DOS code that refuses the name
  std::string path;         // absolute host path, no trailing separator but for "/"
  bool exists = false;      // the last component is there (otherwise it is new, as given)
  bool dir_form = false;    // the name ended with a separator: only a directory fits it

  // The path to hand to the host: a trailing separator keeps the host's directory rules.
  std::string CallPath() const;
};

// Resolves `name` against `cwd`, the host path of drive C:'s current directory.
// A missing last component is not an error here (it may be about to be created); a missing
// directory on the way is 3, another drive 15, a malformed name 3.
HostName Resolve(std::string_view name, std::string_view cwd);

// "/home/sysop" -> "C:\home\sysop"; "/" -> "C:\". Empty for a host path with a `\` in a
// name: no DOS spelling of it leads back to the same file.
std::string DosStyle(std::string_view host_path);

// The name is nothing but a drive letter and its colon ("C:", "d:").
bool IsDriveOnly(std::string_view name);

// ASCII letters compared without case; every other byte exactly.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform::dos
