#pragma once
// The 80 x 25 text screen as the program sees it: cells, cursor and cursor shape.
// Backends only show this model; they never decide what is on it.

#include <array>
#include <cstdint>

namespace platform {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// How a backend should draw the cursor, worked out from the scan lines.
enum class CursorLook { Unset, Underline, Block, Hidden };

struct Screen {
  std::array<Cell, kCols * kRows> cells{};
  int cursor_x = 1;                     // 1..80
  int cursor_y = 1;                     // 1..25
  CursorLook look = CursorLook::Unset;  // Unset: the user's own cursor, never touched

  Cell& at(int x, int y) { return cells[static_cast<std::size_t>((y - 1) * kCols + (x - 1))]; }
  const Cell& at(int x, int y) const {
    return cells[static_cast<std::size_t>((y - 1) * kCols + (x - 1))];
  }
  bool operator==(const Screen&) const = default;
};

}  // namespace platform
