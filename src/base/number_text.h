#pragma once
// Numbers as text for messages, prompts and file names, and the clamp for a typed planet
// number.

#include <cstdint>

#include "base/str.h"

namespace platform {

// Decimal digits, "-" in front of a negative number, no blanks or leading zeros.
Str255 IntText(std::int32_t n);
// With a "," between groups of three digits: 2000 gives 2,000.
Str255 GroupedNumber(std::int32_t n);
// The upper bound first: with low above high the result is low.
std::int32_t ClampRange(std::int32_t value, std::int32_t low, std::int32_t high);

}  // namespace platform
