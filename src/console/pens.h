#pragma once
// How a PC attribute is drawn on a terminal with the colours it has: 16 colours as they are,
// 8 colours with bold for the light foregrounds, none as the monochrome PC showed them
// (bold for light, reverse for a background). And when two cells look the same there.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/screen.h"
#include "console/term_caps.h"

namespace platform {

struct Pen {
  int fg = -1;  // SGR foreground code (30-37, 90-97), -1 none
  int bg = -1;  // SGR background code (40-47), -1 none
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const Pen&) const = default;
};

class Pens {
 public:
  explicit Pens(const TermCaps& caps);
  Pens() : Pens(TermCaps::Xterm()) {}

  const Pen& Of(std::uint8_t attr) const { return pens_[attr]; }
  // SGR that switches the terminal from attribute `from` (nothing: unknown) to `to`;
  // empty when they are drawn alike.
  std::string Change(std::optional<std::uint8_t> from, std::uint8_t to) const;
  // Blank cells of the same background look the same whatever their foreground or blink.
  bool LookSame(const Cell& a, const Cell& b) const;
  // What a blank of this attribute shows: its background part only.
  Pen BlankOf(std::uint8_t attr) const;

 private:
  std::array<Pen, 256> pens_{};
};

// The characters the PC draws as nothing: only the background shows.
constexpr bool IsBlank(std::uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 0xFF;
}

// Pens for a 16-colour terminal, the common case: SGR from attribute `from` to `to`.
std::string SgrChange(std::optional<std::uint8_t> from, std::uint8_t to);

}  // namespace platform
