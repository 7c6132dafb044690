/*
 * Walks a directory tree and writes one line for each entry it can examine, then sorts the lines
 * and joins them, so two snapshots can be compared as plain strings.
 */
#include "harness/tree_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

std::string TreeSnapshot(const std::string& dir) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    // Mode and owner are decimal, and the mode includes the file type: a regular file a.txt with
    // rights 0644, owned by user 1000 and holding hi, gives "a.txt 33188 1000 = hi".
    std::string line = it->path().lexically_relative(dir).string() + " " +
                       std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
    if (S_ISLNK(st.st_mode)) {
      line += " -> " + fs::read_symlink(it->path(), ec).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      line += " = " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    lines.push_back(std::move(line));
  }
  // Directory order is unspecified, so unsorted lines could differ between equal trees.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace testing_support
