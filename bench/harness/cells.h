#pragma once
// What the yardsticks need to speak of our cells: a byte's glyph as a code point, and the
// ANSI palette index of a PC colour.

#include <cstdint>
#include <string_view>

#include "base/cp437.h"

namespace bench {

inline char32_t GlyphOf(std::uint8_t b) {
  std::string_view s = platform::Cp437ToUtf8(b);
  auto u = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (u(0) < 0x80) return u(0);
  if (u(0) < 0xE0) return ((u(0) & 0x1F) << 6) | (u(1) & 0x3F);
  return ((u(0) & 0x0F) << 12) | ((u(1) & 0x3F) << 6) | (u(2) & 0x3F);
}

// The PC counts blue-green-red from bit 0, ANSI red-green-blue; 8-15 are the bright ones.
inline int AnsiOf(int pc) {
  constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return pc < 8 ? kBase[pc] : 8 + kBase[pc - 8];
}

}  // namespace bench
