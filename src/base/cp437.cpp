/*
 * Turns code page 437 bytes into Unicode or UTF-8 and typed code points back into bytes, all from
 * the one table kGlyphs. The UTF-8 forms are worked out from it at compile time into kUtf8, so a
 * lookup at run time is plain indexing and cannot disagree with the code points. The way back
 * searches the upper half of the same table, after handling ASCII and three look-alike letters.
 */
#include "base/cp437.h"

#include <array>

namespace platform {

namespace {

// The glyph the PC's character ROM draws for each byte. 0x00 is drawn blank like the space;
// 0xFF is the no-break space.
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00
    U' ',
    U'\u263A',
    U'\u263B',
    U'\u2665',
    U'\u2666',
    U'\u2663',
    U'\u2660',
    U'\u2022',
    U'\u25D8',
    U'\u25CB',
    U'\u25D9',
    U'\u2642',
    U'\u2640',
    U'\u266A',
    U'\u266B',
    U'\u263C',
    // 0x10
    U'\u25BA',
    U'\u25C4',
    U'\u2195',
    U'\u203C',
    U'\u00B6',
    U'\u00A7',
    U'\u25AC',
    U'\u21A8',
    U'\u2191',
    U'\u2193',
    U'\u2192',
    U'\u2190',
    U'\u221F',
    U'\u2194',
    U'\u25B2',
    U'\u25BC',
    // 0x20
    U' ',
    U'!',
    U'"',
    U'#',
    U'$',
    U'%',
    U'&',
    U'\'',
    U'(',
    U')',
    U'*',
    U'+',
    U',',
    U'-',
    U'.',
    U'/',
    // 0x30
    U'0',
    U'1',
    U'2',
    U'3',
    U'4',
    U'5',
    U'6',
    U'7',
    U'8',
    U'9',
    U':',
    U';',
    U'<',
    U'=',
    U'>',
    U'?',
    // 0x40
    U'@',
    U'A',
    U'B',
    U'C',
    U'D',
    U'E',
    U'F',
    U'G',
    U'H',
    U'I',
    U'J',
    U'K',
    U'L',
    U'M',
    U'N',
    U'O',
    // 0x50
    U'P',
    U'Q',
    U'R',
    U'S',
    U'T',
    U'U',
    U'V',
    U'W',
    U'X',
    U'Y',
    U'Z',
    U'[',
    U'\\',
    U']',
    U'^',
    U'_',
    // 0x60
    U'`',
    U'a',
    U'b',
    U'c',
    U'd',
    U'e',
    U'f',
    U'g',
    U'h',
    U'i',
    U'j',
    U'k',
    U'l',
    U'm',
    U'n',
    U'o',
    // 0x70
    U'p',
    U'q',
    U'r',
    U's',
    U't',
    U'u',
    U'v',
    U'w',
    U'x',
    U'y',
    U'z',
    U'{',
    U'|',
    U'}',
    U'~',
    U'\u2302',
    // 0x80
    U'\u00C7',
    U'\u00FC',
    U'\u00E9',
    U'\u00E2',
    U'\u00E4',
    U'\u00E0',
    U'\u00E5',
    U'\u00E7',
    U'\u00EA',
    U'\u00EB',
    U'\u00E8',
    U'\u00EF',
    U'\u00EE',
    U'\u00EC',
    U'\u00C4',
    U'\u00C5',
    // 0x90
    U'\u00C9',
    U'\u00E6',
    U'\u00C6',
    U'\u00F4',
    U'\u00F6',
    U'\u00F2',
    U'\u00FB',
    U'\u00F9',
    U'\u00FF',
    U'\u00D6',
    U'\u00DC',
    U'\u00A2',
    U'\u00A3',
    U'\u00A5',
    U'\u20A7',
    U'\u0192',
    // 0xA0
    U'\u00E1',
    U'\u00ED',
    U'\u00F3',
    U'\u00FA',
    U'\u00F1',
    U'\u00D1',
    U'\u00AA',
    U'\u00BA',
    U'\u00BF',
    U'\u2310',
    U'\u00AC',
    U'\u00BD',
    U'\u00BC',
    U'\u00A1',
    U'\u00AB',
    U'\u00BB',
    // 0xB0
    U'\u2591',
    U'\u2592',
    U'\u2593',
    U'\u2502',
    U'\u2524',
    U'\u2561',
    U'\u2562',
    U'\u2556',
    U'\u2555',
    U'\u2563',
    U'\u2551',
    U'\u2557',
    U'\u255D',
    U'\u255C',
    U'\u255B',
    U'\u2510',
    // 0xC0
    U'\u2514',
    U'\u2534',
    U'\u252C',
    U'\u251C',
    U'\u2500',
    U'\u253C',
    U'\u255E',
    U'\u255F',
    U'\u255A',
    U'\u2554',
    U'\u2569',
    U'\u2566',
    U'\u2560',
    U'\u2550',
    U'\u256C',
    U'\u2567',
    // 0xD0
    U'\u2568',
    U'\u2564',
    U'\u2565',
    U'\u2559',
    U'\u2558',
    U'\u2552',
    U'\u2553',
    U'\u256B',
    U'\u256A',
    U'\u2518',
    U'\u250C',
    U'\u2588',
    U'\u2584',
    U'\u258C',
    U'\u2590',
    U'\u2580',
    // 0xE0
    U'\u03B1',
    U'\u00DF',
    U'\u0393',
    U'\u03C0',
    U'\u03A3',
    U'\u03C3',
    U'\u00B5',
    U'\u03C4',
    U'\u03A6',
    U'\u0398',
    U'\u03A9',
    U'\u03B4',
    U'\u221E',
    U'\u03C6',
    U'\u03B5',
    U'\u2229',
    // 0xF0
    U'\u2261',
    U'\u00B1',
    U'\u2265',
    U'\u2264',
    U'\u2320',
    U'\u2321',
    U'\u00F7',
    U'\u2248',
    U'\u00B0',
    U'\u2219',
    U'\u00B7',
    U'\u221A',
    U'\u207F',
    U'\u00B2',
    U'\u25A0',
    U'\u00A0',
};

// The bytes are not meant to be read as a terminated string: size says how many count.
struct Utf8Glyph {
  char bytes[4] = {};
  std::uint8_t size = 0;
};

// Handles code points up to U+FFFF, which need three bytes at most; the table has none above that.
// A larger one added to the table would need a four-byte branch here.
constexpr Utf8Glyph Encode(char32_t cp) {
  Utf8Glyph g;
  auto put = [&g](unsigned v) { g.bytes[g.size++] = static_cast<char>(v); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    // Five bits go in the lead byte and six in the next: U+00E9 gives C3 A9.
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else {
    // Four bits, then six and six: U+2588 gives E2 96 88.
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> EncodeAll() {
  std::array<Utf8Glyph, 256> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Encode(kGlyphs[i]);
  return out;
}

// Being constexpr, the table is ready before any code runs, so other static initialisers may use
// it too.
constexpr std::array<Utf8Glyph, 256> kUtf8 = EncodeAll();

}  // namespace

// The view points into kUtf8, which lasts as long as the program, so callers may keep it. Any byte
// value is a valid index, as the table has 256 entries.
std::string_view Cp437ToUtf8(std::uint8_t b) {
  return {kUtf8[b].bytes, kUtf8[b].size};
}

char32_t Cp437Glyph(std::uint8_t b) {
  return kGlyphs[b];
}

// Printable ASCII returns at once, the Greek letters are mapped by hand, and the rest is looked up
// from 0x80 on: U+00E9 is found at 0x82. Control characters, 0x7F included, match nothing and give
// no byte.
std::optional<std::uint8_t> UnicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return static_cast<std::uint8_t>(cp);
  // Keyboards give the Greek letters where the PC font has look-alike Latin signs.
  if (cp == U'\u03B2') return 0xE1;  // beta for sharp s
  // The table holds the micro sign U+00B5 at 0xE6, a different code point from the Greek mu, so
  // the search below would miss it.
  if (cp == U'\u03BC') return 0xE6;  // mu for micro
  // Likewise 0xEA is stored as the Greek capital omega U+03A9, not as the ohm sign.
  if (cp == U'\u2126') return 0xEA;  // ohm for omega
  // The glyphs of 0x01-0x1F and 0x7F are left out: typed, they would be read as control keys
  // (the arrow glyph at 0x1B as Esc).
  for (std::size_t b = 0x80; b < kGlyphs.size(); ++b)
    if (kGlyphs[b] == cp) return static_cast<std::uint8_t>(b);
  // Reached by characters the code page lacks, such as the euro sign U+20AC; the caller gets no
  // substitute byte.
  return std::nullopt;
}

}  // namespace platform
