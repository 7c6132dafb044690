/*
 * Turns the share and drive settings into an EmulatorSettings and respells host paths with the
 * result. EmulatorSettingsOf parses the share list first and adds the drive roots only once that
 * list is accepted. Dosemu2Path later uses those pairs of resolved and written roots to swap one
 * prefix for the other. Lock roots are handled here as plain strings and are not opened or
 * checked.
 */
#include "emulators/emulator_settings.h"

#include <unistd.h>

#include <cstdlib>

#include "base/ascii.h"

namespace platform::dos {

namespace {

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii::Lower(a[i]) != ascii::Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string DefaultDosemu2Root(unsigned uid) {
  return "/tmp/dosemu2_" + std::to_string(uid);
}

bool ParseShareSetting(std::string_view text, unsigned (*uid)(), EmulatorSettings& out,
                       std::string& bad) {
  // A refused text leaves `out` with the plain defaults and no lock roots, since `parsed` is moved
  // in only at the end.
  out = EmulatorSettings{};
  if (text.empty()) {
    out.dosemu2_roots = {DefaultDosemu2Root(uid())};
    out.dosemu2_owner_roots = true;
    return true;
  }
  EmulatorSettings parsed;
  // Both schemes are on by default, so a list has to start from both off for an unnamed one to
  // stay off.
  parsed.dosbox_x = parsed.dosemu2 = false;
  bool none = false;
  int entries = 0;
  std::size_t i = 0;
  // `<=` lets a trailing comma yield one last empty entry, which is refused: "dosemu2," has length
  // 8 and goes round again with i = 8.
  while (i <= text.size()) {
    std::size_t end = text.find(',', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(i, end - i);
    i = end + 1;
    ++entries;
    if (SameWord(entry, "dosbox-x")) {
      parsed.dosbox_x = true;
    } else if (SameWord(entry, "dosemu2")) {
      // The prefix "dosemu2=" is 8 characters, so entry[8] starts the path; a relative or empty
      // one falls through to the refusal.
      parsed.dosemu2 = true;
    } else if (entry.size() > 8 && SameWord(entry.substr(0, 8), "dosemu2=") && entry[8] == '/') {
      parsed.dosemu2 = true;
      std::string root(entry.substr(8));
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      parsed.dosemu2_roots.push_back(root);
    } else if (SameWord(entry, "none")) {
      none = true;
    } else {
      bad = std::string(entry);
      return false;
    }
  }
  if (none && entries > 1) {
    bad = "none";
    return false;
  }
  // A named root wins over the bare word: "dosemu2,dosemu2=/x" uses /x alone, and owner roots stay
  // off.
  if (parsed.dosemu2 && parsed.dosemu2_roots.empty()) {
    parsed.dosemu2_roots.push_back(DefaultDosemu2Root(uid()));
    parsed.dosemu2_owner_roots = true;
  }
  out = std::move(parsed);
  return true;
}

// Works on the text alone: "/srv//dos/../bbs/" becomes "/srv/bbs". A ".." with nothing left to
// drop is ignored, and no parts at all give "/".
std::string TidyRoot(std::string_view dir) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < dir.size()) {
    std::size_t end = dir.find('/', i);
    if (end == std::string_view::npos) end = dir.size();
    const std::string_view part = dir.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return "/";
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out.append(part);
  }
  return out;
}

std::vector<EmulatorSettings::DriveRoot> DriveRootsOf(std::string_view drives) {
  std::vector<EmulatorSettings::DriveRoot> roots;
  while (!drives.empty()) {
    const std::size_t cut = drives.find(';');
    const std::string_view entry = drives.substr(0, cut);
    drives = cut == std::string_view::npos ? std::string_view() : drives.substr(cut + 1);
    if (entry.size() < 3 || entry[1] != '=' || entry[2] != '/') continue;
    const std::string dir(entry.substr(2));
    // realpath allocates its result, which must be freed once copied; null means the directory did
    // not resolve.
    char* real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) continue;
    roots.push_back({real, TidyRoot(dir)});
    free(real);
  }
  return roots;
}

std::vector<EmulatorSettings::DriveRoot> DriveRootsOf(std::string_view value,
                                                      const DriveMap& drives) {
  std::vector<EmulatorSettings::DriveRoot> roots;
  while (!value.empty()) {
    const std::size_t cut = value.find(';');
    const std::string_view entry = value.substr(0, cut);
    value = cut == std::string_view::npos ? std::string_view() : value.substr(cut + 1);
    if (entry.size() < 3 || entry[1] != '=' || entry[2] != '/' || !drives.Has(entry[0])) continue;
    roots.push_back({drives.Root(entry[0]), TidyRoot(entry.substr(2))});
  }
  return roots;
}

// The longest matching root wins, so a drive nested in another keeps its own spelling. With
// "/mnt/c" written as "/srv/c", "/mnt/c/A.DAT" becomes "/srv/c/A.DAT".
std::string Dosemu2Path(const EmulatorSettings& settings, std::string_view host_path) {
  const EmulatorSettings::DriveRoot* best = nullptr;
  for (const EmulatorSettings::DriveRoot& root : settings.drive_roots) {
    const std::string& r = root.resolved;
    // The separator test keeps "/srv/dos" from claiming "/srv/dosx"; "/" needs its own case
    // because it already ends in one.
    const bool under = r == "/" ? !host_path.empty() && host_path.front() == '/'
                                : host_path.substr(0, r.size()) == r &&
                                      (host_path.size() == r.size() || host_path[r.size()] == '/');
    if (under && (best == nullptr || r.size() > best->resolved.size())) best = &root;
  }
  if (best == nullptr || best->resolved == best->written) return std::string(host_path);
  std::string_view rest = host_path.substr(best->resolved == "/" ? 0 : best->resolved.size());
  // `rest` brings its own leading slash, so prefixing "/" would double it.
  if (best->written == "/") return rest.empty() ? "/" : std::string(rest);
  return best->written + std::string(rest);
}

bool EmulatorSettingsOf(std::string_view share, const std::optional<std::string>& drives,
                        EmulatorSettings& out, std::string& message) {
  std::string bad;
  if (ParseShareSetting(
          share, [] { return static_cast<unsigned>(getuid()); }, out, bad)) {
    // Without drives the list stays empty, and Dosemu2Path returns paths unchanged.
    if (drives) out.drive_roots = DriveRootsOf(*drives);
    return true;
  }
  message = "DUSK_SHARE: \"" + bad +
            "\" is not understood (use dosemu2, dosemu2=/lock/root, dosbox-x, separated by "
            "commas, or none)";
  return false;
}

}  // namespace platform::dos
