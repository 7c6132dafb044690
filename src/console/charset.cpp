#include "console/charset.h"

#include <langinfo.h>

#include <array>
#include <clocale>
#include <string>

#include "base/ascii.h"
#include "base/cp437.h"

namespace platform {

namespace {

// The nearest printable ASCII character to each byte's glyph: accents dropped, lines as
// + - | and =, blocks and dark shades as #.
constexpr std::string_view kAsciiLow =
    " oo*****#o#oodd*"   // 0x00-0x0F: smileys, card suits, bullets, notes, sun
    "><|!PS_|^v><L-^v";  // 0x10-0x1F: pointers, arrows, pilcrow, section sign
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--%%!<>"   // 0xA0
    ".:#|++++++|+++++"   // 0xB0: shades, then box lines
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#####"   // 0xD0: the last five are blocks
    "aBGnEoutOOOd8one"   // 0xE0: Greek letters and signs by their shapes
    "=+><||/~o..vn2# ";  // 0xF0

static_assert(kAsciiLow.size() == 0x20 && kAsciiHigh.size() == 0x80);

constexpr std::array<char, 256> AsciiTable() {
  std::array<char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20)
      t[b] = kAsciiLow[b];
    else if (b < 0x7F)
      t[b] = static_cast<char>(b);
    else if (b == 0x7F)
      t[b] = '^';  // the house
    else
      t[b] = kAsciiHigh[b - 0x80];
  }
  return t;
}

constexpr std::array<char, 256> kAscii = AsciiTable();

std::array<char, 256> Latin1Table() {
  std::array<char, 256> t = kAscii;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437Glyph(static_cast<std::uint8_t>(b));
    if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) t[b] = static_cast<char>(cp);
  }
  t[0x00] = ' ';
  t[0xA9] = static_cast<char>(0xAC);  // the reversed not sign as the not sign
  t[0xF9] = static_cast<char>(0xB7);  // the bullet operator as the middle dot
  return t;
}

constexpr std::array<char, 256> Cp437Table() {
  std::array<char, 256> t = kAscii;
  // A BBS terminal draws every byte as the PC does, except those it acts on.
  for (int b = 0x20; b < 256; ++b)
    if (b != 0x7F) t[b] = static_cast<char>(b);
  return t;
}

// Lower case, without '-', '_', '.' and blanks: "UTF-8", "utf8" and "Utf_8" are one name.
std::string Folded(std::string_view name) {
  std::string s;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    s += ascii::Lower(c);
  }
  return s;
}

// The codeset a locale's name carries: "de_DE.ISO-8859-1@euro" gives "ISO-8859-1".
std::string_view CodesetOfName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view rest = name.substr(dot + 1);
  return rest.substr(0, rest.find('@'));
}

}  // namespace

std::optional<Charset> CharsetNamed(std::string_view name) {
  const std::string n = Folded(name);
  if (n == "utf8") return Charset::Utf8;
  if (n == "cp437" || n == "ibm437" || n == "437") return Charset::Cp437;
  if (n == "latin1" || n == "iso88591" || n == "l1") return Charset::Latin1;
  if (n == "ascii" || n == "usascii" || n == "ansix3.41968" || n == "ansix341968")
    return Charset::Ascii;
  return std::nullopt;
}

std::string_view CharsetName(Charset charset) {
  switch (charset) {
    case Charset::Utf8: return "utf-8";
    case Charset::Cp437: return "cp437";
    case Charset::Latin1: return "latin1";
    case Charset::Ascii: return "ascii";
  }
  return "utf-8";
}

std::string_view GlyphIn(Charset charset, std::uint8_t b) {
  static constexpr std::array<char, 256> kCp437 = Cp437Table();
  switch (charset) {
    case Charset::Utf8: break;
    case Charset::Cp437: return {&kCp437[b], 1};
    case Charset::Latin1: {
      // Made at the first Latin-1 glyph: most runs draw in another set.
      static const std::array<char, 256> latin1 = Latin1Table();
      return {&latin1[b], 1};
    }
    case Charset::Ascii: return {&kAscii[b], 1};
  }
  return Cp437ToUtf8(b);
}

Charset CharsetOfCodeset(std::string_view codeset) {
  return CharsetNamed(codeset).value_or(Charset::Ascii);
}

std::string LocaleCodeset(const LocaleNames& names) {
  // The first of the variables that is set decides, as it does for setlocale.
  std::string name = "C";
  for (const std::string* value : {&names.lc_all, &names.lc_ctype, &names.lang}) {
    if (value->empty()) continue;
    name = *value;
    break;
  }
  // A locale name that says its codeset ("en_US.UTF-8") is taken at its word: loading the
  // locale only to be told the same costs a tenth of the program's memory.
  if (name == "C" || name == "POSIX") return "ANSI_X3.4-1968";
  const std::string_view said = CodesetOfName(name);
  if (!said.empty() && CharsetNamed(said)) return std::string(said);
  const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{});
  if (locale == locale_t{}) return std::string(said);
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

Charset TerminalCharset(std::optional<Charset> setting, bool cp437_terminal,
                        std::string_view codeset) {
  if (setting) return *setting;
  if (cp437_terminal) return Charset::Cp437;
  return CharsetOfCodeset(codeset);
}

}  // namespace platform
