#pragma once
// DOS SHARE's table, written on its own for the tests to hold the emulators' schemes to: every
// open mode, and which second open DOS grants beside a first.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace testing_support {

// Every DOS open mode that names a valid access and sharing: 15.
inline std::vector<std::uint8_t> AllModes() {
  std::vector<std::uint8_t> modes;
  for (unsigned sharing = 0; sharing <= 4; ++sharing) {
    for (unsigned access = 0; access <= 2; ++access) {
      modes.push_back(static_cast<std::uint8_t>(sharing << 4 | access));
    }
  }
  return modes;
}

// DOS SHARE's rule for a second open against one existing open.
inline bool DosAllows(std::uint8_t existing, std::uint8_t next) {
  auto reads = [](std::uint8_t m) { return (m & 7) != 1; };
  auto writes = [](std::uint8_t m) { return (m & 7) != 0; };
  auto denies_read = [](std::uint8_t m) { return (m >> 4) == 1 || (m >> 4) == 3; };
  auto denies_write = [](std::uint8_t m) { return (m >> 4) == 1 || (m >> 4) == 2; };
  const bool compat_a = (existing >> 4) == 0, compat_b = (next >> 4) == 0;
  if (compat_a || compat_b) return compat_a && compat_b;
  if (reads(next) && denies_read(existing)) return false;
  if (writes(next) && denies_write(existing)) return false;
  if (denies_read(next) && reads(existing)) return false;
  if (denies_write(next) && writes(existing)) return false;
  return true;
}

// The read-only opens that dosemu2 grants between its programs where DOS 6 refuses them, as
// DOS 7 does (measured against a real dosemu2): a compatibility reader beside a reader that
// denies writing or nothing, and those two beside a compatibility reader.
inline bool Dos7ReadOnlyCell(std::uint8_t existing, std::uint8_t next) {
  const std::pair<std::uint8_t, std::uint8_t> cells[] = {
      {0x00, 0x20}, {0x00, 0x40}, {0x20, 0x00}, {0x40, 0x00}};
  return std::find(std::begin(cells), std::end(cells), std::pair{existing, next}) !=
         std::end(cells);
}

}  // namespace testing_support
