#include "base/number_text.h"

#include <algorithm>

namespace platform {

Str255 IntText(std::int32_t n) {
  // Built from the end, in unsigned arithmetic: the most negative value has no positive twin.
  char digits[12];
  std::size_t at = sizeof digits;
  std::uint32_t magnitude =
      n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) digits[--at] = '-';
  return Str255(std::string_view(digits + at, sizeof digits - at));
}

Str255 GroupedNumber(std::int32_t n) {
  const Str255 t = IntText(n);
  // The digits are grouped; a minus sign stays in front of them, never a group of its own.
  const std::size_t sign = n < 0 ? 1 : 0;
  if (t.size() - sign < 4) return t;
  Str255 r;
  std::size_t copied = 0;
  for (std::size_t i = t.size(); i-- > sign;) {
    r.push_back(t[i]);
    if (++copied % 3 == 0 && i > sign) r.push_back(',');
  }
  if (sign) r.push_back('-');
  std::reverse(&r[0], &r[0] + r.size());
  return r;
}

std::int32_t ClampRange(std::int32_t value, std::int32_t low, std::int32_t high) {
  if (value > high) value = high;
  if (value < low) value = low;
  return value;
}

}  // namespace platform
