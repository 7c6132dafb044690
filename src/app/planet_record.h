#pragma once
// One record of the game's planet data file, ORBITS.DAT, read whole; only three of its fields
// matter here: the name, the module slots the game has taken, the deleted flag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/str.h"

namespace app {

inline constexpr std::size_t kRecordSize = 2269;
inline constexpr std::size_t kSlotsOffset = 1191;
inline constexpr std::size_t kSlotCount = 20;
inline constexpr std::size_t kDeletedOffset = 1874;
using PlanetRecord = std::array<std::uint8_t, kRecordSize>;
using RecordBytes = std::span<const std::uint8_t, kRecordSize>;

inline constexpr int kTableSize = 100;
struct PlanetEntry {
  platform::Str30 name;
  std::uint8_t deleted = 0;
};
using PlanetTable = std::array<PlanetEntry, kTableSize>;

// The planet table's entry for a record: its name (a length byte, then the characters; cut
// to 30) and its deleted flag.
PlanetEntry ParsePlanetRecord(RecordBytes record);
// How many of the record's module slots the game has taken.
int TakenSlots(RecordBytes record);

}  // namespace app
