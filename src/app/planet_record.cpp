/*
 * Picks a planet's name, deleted flag and number of taken slots out of a raw record at fixed
 * offsets.
 */
#include "app/planet_record.h"

#include <algorithm>
#include <string_view>

namespace app {

PlanetEntry ParsePlanetRecord(RecordBytes record) {
  PlanetEntry entry;
  // A length byte of 200 still gives 30 characters.
  entry.name.assign(std::string_view(reinterpret_cast<const char*>(record.data()) + 1,
                                     std::min<std::size_t>(record[0], platform::Str30::kCapacity)));
  entry.deleted = record[kDeletedOffset];
  return entry;
}

int TakenSlots(RecordBytes record) {
  int slots = 0;
  for (std::size_t k = 0; k < kSlotCount; ++k)
    if (record[kSlotsOffset + k] != 0) ++slots;
  return slots;
}

}  // namespace app
