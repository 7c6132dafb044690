// The number field: the text field's editing over a decimal text, read back as a value.

#include <cstdint>
#include <limits>

#include "base/number_text.h"
#include "input/text_field.h"

namespace input {

namespace {

// Digits alone give their value, 0 once it passes the largest 32-bit integer; any other
// character anywhere (a blank, a sign, a letter) gives the default.
std::int32_t NumberValue(const Str255& text, std::int32_t default_value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  bool too_large = false;
  for (char ch : text.view()) {
    if (ch < '0' || ch > '9') return default_value;
    if (!too_large) {
      value = value * 10 + (ch - '0');
      too_large = value > kMax;
    }
  }
  return too_large ? 0 : static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t Fields::EditNumber(int column, int row, int width, int background, int foreground,
                                std::int32_t default_value) {
  Field f = Open(column, row, width, background, foreground, platform::IntText(default_value));
  Edit(f);
  TrimRight(f.text);
  if (f.text.empty()) f.text = "0";
  std::int32_t value = NumberValue(f.text, default_value);
  BeginClose(f);
  // Shown as typed, not as the value, and with no colour codes read.
  con_.PutText(f.text);
  WriteBlanks(f.w - static_cast<int>(f.text.size()) + 1);
  return value;
}

}  // namespace input
