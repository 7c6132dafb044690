#include "app/leftovers.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Names come as a listing gives them, upper-cased.

// The number as a list's name spells it: a planet from 1 up, without leading zeros.
bool IsListCopyName(std::string_view name) {
  if (!name.starts_with("IGM") || !name.ends_with(".BAK")) return false;
  const std::string_view digits = name.substr(3, name.size() - 7);
  if (digits.empty() || digits[0] < '1' || digits[0] > '9') return false;
  std::int32_t planet = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), planet);
  return error == std::errc{} && end == digits.data() + digits.size();
}

// Erased when it is a regular file that nobody has open; the pending I/O result stays as it
// was either way.
void RemoveLeftover(platform::Dos& dos, platform::IoStatus& io, const platform::Str255& name) {
  // The erase itself refuses a link or a device too; asked first, such a name is not even
  // claimed.
  if (dos.Names().KindOf(name.view(), platform::LinkRule::kRefuse) != platform::FileKind::kRegular)
    return;
  const std::uint16_t earlier = io.Take();
  dos.Names().Erase(name.view());
  io.Take();
  if (earlier != 0) io.Fail(earlier);
}

// Each name in `dir` that `ours` picks, as a leftover.
template <typename Pick>
void RemoveNamed(platform::Dos& dos, platform::IoStatus& io, const platform::Str255& dir,
                 Pick ours) {
  for (const std::string& name : dos.Names().NamesIn(dir.view())) {
    // A cut name would be another file's.
    if (ours(name) && dir.size() + name.size() <= platform::Str255::kCapacity)
      RemoveLeftover(dos, io, dir + name);
  }
}

}  // namespace

bool IsMemoTempName(std::string_view name) {
  if (name.size() != 12 || !name.starts_with("DK") || !name.ends_with(".$$$")) return false;
  for (const char c : name.substr(2, 6)) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

void RemoveMemoTemporaries(platform::Dos& dos, platform::IoStatus& io,
                           const platform::Str255& home_dir) {
  RemoveNamed(dos, io, home_dir, IsMemoTempName);
}

void RemoveListCopies(platform::Dos& dos, platform::IoStatus& io,
                      const platform::Str255& game_dir) {
  RemoveNamed(dos, io, game_dir + "MAIL\\", IsListCopyName);
}

}  // namespace app
