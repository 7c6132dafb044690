#pragma once
// Whole-word number parsing for the command line: a number with anything after it is no
// number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbits_sim {

// Decimal, or hexadecimal after 0x; at most `max`.
std::optional<std::uint32_t> ParseUnsigned(std::string_view text, std::uint32_t max);
// Seconds, possibly with a fraction: "3", "0.5".
std::optional<double> ParseSeconds(std::string_view text);

}  // namespace orbits_sim
