#pragma once
// Code page 437: the glyph of every byte as UTF-8, and the way back for typed characters.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The UTF-8 text of the glyph that the PC shows for byte b (0x00 and 0x20 show as a blank,
// 0x01 as a smiley, 0xB0-0xDF as shades and box lines, ...). Never a control character.
std::string_view Cp437ToUtf8(std::uint8_t b);
// The same glyph as its Unicode code point.
char32_t Cp437Glyph(std::uint8_t b);

// The CP437 byte for a Unicode code point typed at the keyboard; nothing if CP437 has none.
// Printable ASCII maps to itself.
std::optional<std::uint8_t> UnicodeToCp437(char32_t cp);

}  // namespace platform
