#include "dos/dos_spellings.h"

#include <array>
#include <cstdint>

#include "base/ascii.h"
#include "base/cp437.h"

namespace platform::dos {

namespace {

// Code page 437's letters with both cases outside ASCII: lower, upper.
constexpr std::array<std::array<unsigned char, 2>, 8> kCasePairs = {{
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x87, 0x80},  // ç Ç
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
}};

unsigned char FoldCase(unsigned char c) {
  if (c < 0x80) return static_cast<unsigned char>(ascii::Upper(static_cast<char>(c)));
  for (const auto& pair : kCasePairs) {
    if (c == pair[0]) return pair[1];
  }
  return c;
}

// The code point of the UTF-8 sequence at `s[i]`, advancing `i`; nothing (and `i` one
// further) for a byte that starts no valid sequence.
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  const std::size_t extra = (b >= 0xF0 && b < 0xF5)   ? 3
                            : (b >= 0xE0 && b < 0xF0) ? 2
                            : (b >= 0xC2 && b < 0xE0) ? 1
                                                      : 0;
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return std::nullopt;
  }
  char32_t cp = b & (0x3Fu >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (c & 0x3Fu);
  }
  i += extra + 1;
  return cp;
}

}  // namespace

std::string HostSpelling(std::string_view dos_name) {
  std::string out;
  for (char c : dos_name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += Cp437ToUtf8(b);
    }
  }
  return out;
}

std::optional<std::string> DosSpelling(std::string_view host_name) {
  std::string out;
  for (std::size_t i = 0; i < host_name.size();) {
    const std::size_t at = i;
    const std::optional<char32_t> cp = NextCodePoint(host_name, i);
    if (!cp) {
      out += host_name[at];
      continue;
    }
    if (*cp < 0x80) {
      out += static_cast<char>(*cp);
      continue;
    }
    const std::optional<std::uint8_t> b = UnicodeToCp437(*cp);
    if (!b || *b < 0x80) return std::nullopt;
    out += static_cast<char>(*b);
  }
  return out;
}

std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
  return out;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::dos
