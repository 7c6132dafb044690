#pragma once
// Numbers as text for messages, prompts and file names; the clamp for a typed planet
// number; the warbling alarm tone.

#include <cstdint>

#include "platform/console/console.h"
#include "platform/str.h"

namespace support {

using platform::Str255;

// Decimal digits, "-" in front of a negative number, no blanks or leading zeros.
Str255 IntText(std::int32_t n);
// With a "," between groups of three digits: 2000 gives 2,000.
Str255 GroupedNumber(std::int32_t n);
// The upper bound first: with low above high the result is low.
std::int32_t ClampRange(std::int32_t value, std::int32_t low, std::int32_t high);
// A short random sweep of 21 to 40 tones of 10 ms, from the console's random sequence.
void AlarmSound(platform::Console& con);

}  // namespace support
