/*
 * Looks at the directories an install depends on and returns sentences for the operator, changing
 * nothing. ModuleLineWarnings tests the home directory that the module's line names, using
 * IsEightThree on its parts when the drives are emulated. SharedFileSystemWarning resolves the
 * game directory to a host path and lets SharedKind name its file system. An empty result means
 * there is nothing to say.
 */
#include "app/line_check.h"

#include <sys/vfs.h>

#include <string_view>

#include "app/host_terms.h"

namespace app {

namespace {

// A DOS name as the game's DOS opens it: up to eight characters, then a dot and up to
// three, of the characters DOS allows in names.
bool IsEightThree(std::string_view part) {
  // The extension is everything after the first dot, so A.B.C gives B.C, which passes the length
  // test but fails in the loop below because a dot is not an allowed character.
  const std::size_t dot = part.find('.');
  const std::string_view base = part.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : part.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // A name that ends in its only dot, such as NAME., is refused here.
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (const std::string_view piece : {base, ext}) {
    for (const char c : piece) {
      const auto u = static_cast<unsigned char>(c);
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos ||
                      u >= 0x80;
      if (!ok) return false;
    }
  }
  return true;
}

// Network and FUSE file systems, by their statfs magic numbers.
const char* SharedKind(long type) {
  // Compared as unsigned, so that a number with its top bit set, such as 0xFF534D42, still matches
  // where long has 32 bits and the value arrives negative.
  switch (static_cast<unsigned long>(type)) {
    case 0x6969UL: return "NFS";
    case 0x517BUL: return "SMB";
    case 0xFF534D42UL: return "CIFS";
    case 0xFE534D42UL: return "SMB2";
    case 0x65735546UL: return "FUSE (sshfs and the like)";
    case 0x00C36400UL: return "Ceph";
    case 0x01021997UL: return "9P";
    case 0x5346414FUL: return "AFS";
    default: return nullptr;
  }
}

}  // namespace

std::vector<std::string> ModuleLineWarnings(const platform::Dos& dos,
                                            const platform::Str255& home_dir, bool emulated) {
  std::vector<std::string> said;
  const std::string_view home = home_dir.view();
  const platform::Str255 program = home_dir + "DUSK.EXE";
  if (dos.Names().KindOf(program.view(), platform::LinkRule::kFollowForReading) !=
      platform::FileKind::kRegular)
    said.push_back("there is no DUSK.EXE in " + HostOf(dos, home_dir) +
                   ", the directory the module's line names: the game cannot start the module "
                   "until it is there");
  // This test does not exclude the next one: a blank is no 8.3 character either, so with emulated
  // drives a part such as MY DIR draws both warnings.
  if (home.find(' ') != std::string_view::npos)
    said.push_back("the module's line names " + std::string(home) +
                   ", which holds a blank: the game reads the line only up to it, so it cannot "
                   "start the module; move the module to a directory without one");
  if (emulated) {
    // From after "C:\" on, each part between separators.
    const std::size_t root = home.find_first_of("\\/");
    for (std::size_t at = root == std::string_view::npos ? home.size() : root + 1;
         at < home.size();) {
      // The search gives npos when no separator follows, and the minimum turns that into the
      // path's end, so a last part without a separator is still tested.
      const std::size_t end = std::min(home.find_first_of("\\/", at), home.size());
      const std::string_view part = home.substr(at, end - at);
      if (!part.empty() && !IsEightThree(part)) {
        said.push_back("the module's line names " + std::string(home) + ", and " +
                       std::string(part) +
                       " in it is no 8.3 name, which the game under its DOS emulator cannot "
                       "open: move the module to a directory of 8.3 names");
        // One bad part is enough for the warning, so later parts are not reported.
        break;
      }
      at = end + 1;
    }
  }
  return said;
}

std::string SharedFileSystemWarning(const platform::Dos& dos, const platform::Str255& game_dir) {
  const platform::dos::HostName h = dos.Names().Resolve(game_dir.view());
  struct statfs fs {};
  // A directory that has no host path or cannot be queried gives the same empty answer as one on
  // an unlisted file system, so empty does not prove that the directory is local.
  if (h.path.empty() || statfs(h.path.c_str(), &fs) != 0) return {};
  const char* kind = SharedKind(static_cast<long>(fs.f_type));
  if (kind == nullptr) return {};
  return "the game directory " + h.path + " is on " + kind +
         ": the game's programs on other machines are seen only through byte-range locks "
         "(DOSBox-X's), not through dosemu2's lock directories, leases or /proc, which are "
         "this machine's alone";
}

}  // namespace app
