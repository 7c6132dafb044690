/*
 * Checks the code page tables in both directions. A small strict UTF-8 decoder turns each glyph's
 * text back into a code point, which shows that the table holds single, well-formed characters and
 * feeds the way back from character to byte. The two directions are not mirror images: control
 * bytes have a glyph to show, but typing that glyph yields no byte.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

using platform::Cp437ToUtf8;
using platform::UnicodeToCp437;

// The one code point of a UTF-8 text, or nothing if it is not exactly one well-formed one.
std::optional<char32_t> OneCodePoint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[0]);
  // The lead byte gives the length. Continuation bytes (0x80 to 0xBF) and leads from 0xF8 up give
  // 0 and are refused.
  std::size_t len = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
  if (len == 0 || s.size() != len) return std::nullopt;
  // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9.
  char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, and is refused as overlong.
  const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < min[len]) return std::nullopt;
  return cp;
}

bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

TEST(Cp437, RepresentativeGlyphs) {
  struct Case {
    std::uint8_t b;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"},  {0x08, "◘"},
      {0x0A, "◙"}, {0x0D, "♪"}, {0x10, "►"}, {0x13, "‼"}, {0x14, "¶"},  {0x15, "§"},
      {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x5C, "\\"}, {0x7E, "~"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"}, {0x82, "é"}, {0x9B, "¢"},  {0x9C, "£"},
      {0x9E, "₧"}, {0x9F, "ƒ"}, {0xA8, "¿"}, {0xA9, "⌐"}, {0xB0, "░"},  {0xB2, "▓"},
      {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"}, {0xC5, "┼"}, {0xC9, "╔"},  {0xCE, "╬"},
      {0xD8, "╪"}, {0xDA, "┌"}, {0xDB, "█"}, {0xDF, "▀"}, {0xE0, "α"},  {0xE1, "ß"},
      {0xE3, "π"}, {0xE6, "µ"}, {0xEA, "Ω"}, {0xEC, "∞"}, {0xF0, "≡"},  {0xF9, "∙"},
      {0xFA, "·"}, {0xFB, "√"}, {0xFC, "ⁿ"}, {0xFD, "²"}, {0xFE, "■"},  {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.b), c.utf8) << std::hex << int(c.b);
}

TEST(Cp437, EveryByteIsOneDistinctPrintableCharacter) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const std::optional<char32_t> cp = OneCodePoint(Cp437ToUtf8(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(cp.has_value()) << std::hex << b;
    EXPECT_FALSE(IsControl(*cp)) << std::hex << b;
    // 0x00 shares the space's blank; every other byte has a glyph of its own.
    if (b != 0) {
      // The insertion reports false for a code point seen before, so two bytes sharing a glyph
      // fail here.
      EXPECT_TRUE(seen.insert(*cp).second) << std::hex << b;
    }
  }
}

TEST(Cp437, TypedCharactersComeBackAsTheirByte) {
  for (int b = 0x20; b < 256; ++b) {
    // 0x7F shows a glyph but is a control byte, so its glyph has no way back.
    if (b == 0x7F) continue;
    const std::optional<char32_t> cp = OneCodePoint(Cp437ToUtf8(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(cp.has_value());
    EXPECT_EQ(UnicodeToCp437(*cp), std::optional<std::uint8_t>(b)) << std::hex << b;
  }
}

TEST(Cp437, CharactersWithoutAByte) {
  const char32_t none[] = {
      0x00, 0x03, 0x0A, 0x1B,  0x1F,    0x7F,   0x80,     0x85,       0x9F,  // controls
      U'☺', U'←', U'⌂', U'♪',  // glyphs of control bytes: typed, they would act as controls
      U'€', U'Ł', U'ő', U'中', 0x1F600, 0xD800, 0x110000, 0xFFFFFFFF,
  };
  for (char32_t cp : none)
    EXPECT_EQ(UnicodeToCp437(cp), std::nullopt) << std::hex << std::uint32_t(cp);
  // Greek letters typed for the PC's look-alike signs.
  EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);
  // This is the Greek letter U+03BC, while the table shows 0xE6 as the micro sign U+00B5.
  EXPECT_EQ(UnicodeToCp437(U'μ'), 0xE6);
  EXPECT_EQ(UnicodeToCp437(U'Ω'), 0xEA);
  EXPECT_EQ(UnicodeToCp437(U'\u2126'), 0xEA);
}

}  // namespace
