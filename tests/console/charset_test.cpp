// The glyphs of code page 437 in each character set a terminal may speak, and which set a
// terminal is taken to speak.

#include "console/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "console/term_caps.h"

namespace {

using platform::Charset;
using platform::GlyphIn;

constexpr Charset kAll[] = {Charset::Utf8, Charset::Cp437, Charset::Latin1, Charset::Ascii};

// Never a control of that set: C0 and DEL everywhere, C1 where 0x80-0x9F are controls.
bool IsControl(Charset cs, unsigned char b) {
  if (b < 0x20 || b == 0x7F) return true;
  if (cs == Charset::Ascii) return b >= 0x80;
  return cs == Charset::Latin1 && b >= 0x80 && b < 0xA0;
}

TEST(Charset, EveryByteIsOnePrintableCharacterOfTheSet) {
  for (Charset cs : kAll) {
    SCOPED_TRACE(std::string(platform::CharsetName(cs)));
    for (int b = 0; b < 256; ++b) {
      const std::string_view g = GlyphIn(cs, static_cast<std::uint8_t>(b));
      ASSERT_FALSE(g.empty()) << b;
      if (cs != Charset::Utf8) {
        ASSERT_EQ(g.size(), 1u) << b;
        EXPECT_FALSE(IsControl(cs, static_cast<unsigned char>(g[0]))) << b;
      }
      if (b > 0x20 && b < 0x7F) {
        EXPECT_EQ(g, std::string(1, static_cast<char>(b)));
      }
    }
  }
}

TEST(Charset, LookAlikes) {
  const struct {
    std::uint8_t b;
    const char* cp437;
    const char* latin1;
    const char* ascii;
  } cases[] = {
      {0xB0, "\xB0", ".", "."},    {0xB2, "\xB2", "#", "#"},    {0xDB, "\xDB", "#", "#"},
      {0xC9, "\xC9", "+", "+"},    {0xCD, "\xCD", "=", "="},    {0xC4, "\xC4", "-", "-"},
      {0xB3, "\xB3", "|", "|"},    {0x81, "\x81", "\xFC", "u"}, {0x9C, "\x9C", "\xA3", "L"},
      {0xE1, "\xE1", "\xDF", "B"}, {0xF8, "\xF8", "\xB0", "o"}, {0x14, "P", "\xB6", "P"},
      {0x01, "o", "o", "o"},       {0x1B, "<", "<", "<"},       {0x00, " ", " ", " "},
      {0xFF, "\xFF", "\xA0", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.b));
    EXPECT_EQ(GlyphIn(Charset::Cp437, c.b), c.cp437);
    EXPECT_EQ(GlyphIn(Charset::Latin1, c.b), c.latin1);
    EXPECT_EQ(GlyphIn(Charset::Ascii, c.b), c.ascii);
  }
  EXPECT_EQ(GlyphIn(Charset::Utf8, 0xB0), "\u2591");
}

TEST(Charset, NamesAndCodesets) {
  using platform::CharsetNamed;
  EXPECT_EQ(CharsetNamed("utf-8"), Charset::Utf8);
  EXPECT_EQ(CharsetNamed("UTF8"), Charset::Utf8);
  EXPECT_EQ(CharsetNamed("cp437"), Charset::Cp437);
  EXPECT_EQ(CharsetNamed("IBM437"), Charset::Cp437);
  EXPECT_EQ(CharsetNamed("latin1"), Charset::Latin1);
  EXPECT_EQ(CharsetNamed("ISO-8859-1"), Charset::Latin1);
  EXPECT_EQ(CharsetNamed("ascii"), Charset::Ascii);
  EXPECT_EQ(CharsetNamed("ANSI_X3.4-1968"), Charset::Ascii);
  EXPECT_EQ(CharsetNamed("koi8-r"), std::nullopt);
  EXPECT_EQ(CharsetNamed(""), std::nullopt);
  // A codeset none of ours covers is shown in what every terminal has.
  EXPECT_EQ(platform::CharsetOfCodeset("KOI8-R"), Charset::Ascii);
  EXPECT_EQ(platform::CharsetOfCodeset("UTF-8"), Charset::Utf8);
}

// The setting, else the terminal, else the locale.
TEST(Charset, WhatATerminalSpeaks) {
  using platform::TerminalCharset;
  EXPECT_EQ(TerminalCharset(Charset::Latin1, true, "UTF-8"), Charset::Latin1);
  EXPECT_EQ(TerminalCharset(std::nullopt, true, "UTF-8"), Charset::Cp437);
  EXPECT_EQ(TerminalCharset(std::nullopt, false, "ISO-8859-1"), Charset::Latin1);
  EXPECT_EQ(TerminalCharset(std::nullopt, false, "ANSI_X3.4-1968"), Charset::Ascii);

  for (const char* bbs : {"syncterm", "ansi-bbs", "pcansi", "pcansi-25"})
    EXPECT_TRUE(platform::LookUpTerminal(bbs).cp437_glyphs) << bbs;
  // Plain "ansi" is claimed by terminals of every kind: the locale decides there.
  for (const char* other : {"ansi", "xterm-256color", "linux", "tmux-256color", "vt220"})
    EXPECT_FALSE(platform::LookUpTerminal(other).cp437_glyphs) << other;
}

TEST(Charset, TheLocalesCodeset) {
  using platform::LocaleCodeset;
  EXPECT_EQ(LocaleCodeset({"", "", "C.UTF-8"}), "UTF-8");
  // Not installed here: the name still tells.
  EXPECT_EQ(LocaleCodeset({"", "", "xx_XX.ISO-8859-1@euro"}), "ISO-8859-1");
  EXPECT_EQ(platform::CharsetOfCodeset(LocaleCodeset({"", "", "C"})), Charset::Ascii);
}

}  // namespace
