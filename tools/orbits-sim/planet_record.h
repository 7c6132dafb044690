#pragma once
// One record of the game's planet data file, as the installer reads it: a length-prefixed
// name, the module-slot bytes and the deleted flag; every other byte is zero here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbits_sim {

constexpr std::size_t kRecordSize = 2269;
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kSlotsOffset = 1191;
constexpr std::size_t kSlotCount = 20;
constexpr std::size_t kDeletedOffset = 1874;

struct Planet {
  std::optional<std::string> name;  // default "Planet <number>"
  bool deleted = false;
  std::vector<std::uint8_t> slots;  // at most kSlotCount
};

// The record of planet `number` (from 1); a name longer than 255 bytes is cut.
std::array<std::uint8_t, kRecordSize> PlanetRecord(int number, const Planet& planet);

}  // namespace orbits_sim
