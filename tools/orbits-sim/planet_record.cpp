/*
 * Builds one fixed-size planet record in a zeroed array, so unused bytes stay zero.
 */
#include "planet_record.h"

#include <algorithm>

namespace orbits_sim {

std::array<std::uint8_t, kRecordSize> PlanetRecord(int number, const Planet& planet) {
  std::array<std::uint8_t, kRecordSize> rec{};
  const std::string name = planet.name.value_or("Planet " + std::to_string(number));
  // The length must fit its single byte: a 300-byte name is stored as 255 and its first 255 bytes.
  const std::size_t len = std::min<std::size_t>(name.size(), 255);
  rec[kNameOffset] = static_cast<std::uint8_t>(len);
  std::copy_n(name.begin(), len, rec.begin() + kNameOffset + 1);
  const std::size_t slots = std::min(planet.slots.size(), kSlotCount);
  std::copy_n(planet.slots.begin(), slots, rec.begin() + kSlotsOffset);
  rec[kDeletedOffset] = planet.deleted ? 1 : 0;
  return rec;
}

}  // namespace orbits_sim
