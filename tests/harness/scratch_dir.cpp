/*
 * Makes a uniquely named directory under the system's temporary path, resolves it once, and joins
 * each relative name onto that path to write, read or look for files. The destructor restores the
 * owner's rights before it deletes the tree.
 */
#include "harness/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "dusk.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolved once, so paths compare equal to what getcwd and readlink give.
  path_ = fs::canonical(tmpl).string();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The rights are added before the iterator moves on, because increment() is what opens a
  // directory it has just reached; one that stayed unreadable would end the walk.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ScratchDir::Read(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::Exists(const std::string& relative) const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(fs::path(path_) / relative, ec));
}

void ScratchDir::MakeDir(const std::string& relative) const {
  fs::create_directories(fs::path(path_) / relative);
}

}  // namespace testing_support
