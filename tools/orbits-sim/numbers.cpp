/*
 * Turns command-line words into bounded numbers, giving nothing for a word that is malformed, out
 * of range or not used up to its end.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace orbits_sim {

std::optional<std::uint32_t> ParseUnsigned(std::string_view text, std::uint32_t max) {
  int base = 10;
  // A bare "0x" is too short for the prefix and fails as decimal at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
  return value;
}

std::optional<double> ParseSeconds(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  const std::string s(text);
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(s, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // stod accepts "nan", which would pass both range comparisons.
  if (used != s.size() || !std::isfinite(value) || value < 0 || value > 86400) {
    return std::nullopt;
  }
  return value;
}

}  // namespace orbits_sim
