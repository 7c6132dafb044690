// Random keys through the text and number fields, one field after another until the keys run
// out (which ends the run as Ctrl-Break would). While a field is open the cursor stays on its
// row between its first cell and the cell after it, that cell stays blank, and nothing
// outside the field changes; a text field's result is the default or fits the field.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/program_end.h"
#include "console/console.h"
#include "console/memory_backend.h"
#include "input/text_field.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

namespace {

using platform::Screen;

// Checks every screen shown while a field waits for a key.
class FieldWatch final : public platform::Backend {
 public:
  explicit FieldWatch(platform::MemoryBackend& keys) : keys_(keys) {}

  // A bell rings instead of taking a cell, so a text holding one draws short of the field's
  // end and may leave the cell after it as it was.
  void Expect(int c, int r, int w, const Screen& before, bool bells) {
    bells_ = bells;
    c_ = c;
    r_ = r;
    w_ = w;
    before_ = before;
  }

  void Present(const Screen& s) override {
    if (s.cursor_y != r_ || s.cursor_x < c_ || s.cursor_x > c_ + w_) std::abort();
    if (!bells_ && s.at(c_ + w_, r_).ch != ' ') std::abort();
    // Everything before the field's first cell and after the cell that follows it.
    auto first = static_cast<std::size_t>((r_ - 1) * platform::kCols + (c_ - 1));
    auto last = first + static_cast<std::size_t>(w_);
    if (!std::equal(s.cells.begin(), s.cells.begin() + first, before_.cells.begin()) ||
        !std::equal(s.cells.begin() + last + 1, s.cells.end(), before_.cells.begin() + last + 1))
      std::abort();
  }
  platform::Key WaitKey() override { return keys_.WaitKey(); }
  void DiscardKeys() override { keys_.DiscardKeys(); }
  bool BreakRequested() override { return false; }
  void Tone(int hz) override { keys_.Tone(hz); }
  void Sleep(int ms) override { keys_.Sleep(ms); }
  void Finish(const Screen&) override {}

 private:
  platform::MemoryBackend& keys_;
  int c_ = 1, r_ = 1, w_ = 1;
  bool bells_ = false;
  Screen before_;
};

constexpr std::uint8_t kScans[] = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 59, 133};

// A 0 byte is an extended key named by the next byte; 10 never comes from a keyboard.
void AddKeys(platform::MemoryBackend& keys, std::string_view bytes, bool bells) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == 10 || (b == 7 && !bells)) continue;
    if (b != 0) {
      keys.AddKey(platform::Key::Char(b));
      continue;
    }
    if (++i == bytes.size()) break;
    auto n = static_cast<std::uint8_t>(bytes[i]);
    keys.AddExtended(n < 0x80 ? kScans[n % sizeof kScans] : n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  const int column = 1 + data[0] % 70;
  const int width = 1 + data[1] % (79 - column);  // the callers' limit: column + width <= 79
  const int row = 1 + data[2] % platform::kRows;
  std::uint8_t flags = data[3];
  std::size_t initial_len = size > 4 ? data[4] % 64 : 0;
  all.remove_prefix(5 < size ? 5 : size);
  initial_len = initial_len < all.size() ? initial_len : all.size();
  platform::Str255 initial(all.substr(0, initial_len));
  all.remove_prefix(initial_len);
  const bool bells = (flags & 0x20) != 0;
  // A default is drawn as it stands, so one holding a backspace, carriage return or line feed
  // moves the cursor on its own; no caller has such a default.
  for (std::size_t i = 0; i < initial.size(); ++i)
    if (initial[i] == 8 || initial[i] == 10 || initial[i] == 13 || (initial[i] == 7 && !bells))
      initial[i] = '.';

  platform::FakeClock clock;
  platform::MemoryBackend keys(clock);
  FieldWatch watch(keys);
  platform::Console con(watch, clock);
  platform::IoStatus io;
  runtime::Runtime rt(con, io);
  screen::CodedWriter out(rt);
  input::Fields fields(out);
  AddKeys(keys, all, bells);
  // Negative, small and wide defaults.
  const std::int32_t default_value =
      (flags & 0x40 ? -1 : 1) * static_cast<std::int32_t>(initial_len) * 30000000;

  try {
    for (int i = 0;; ++i) {
      bool number = (flags >> (i % 8)) & 1;
      int background = (flags & 0x80) ? 0 : 1 + i % 7;
      watch.Expect(column, row, width, con.Model(), bells);
      if (number) {
        (void)fields.EditNumber(column, row, width, background, 15, default_value);
      } else {
        platform::Str255 result = fields.EditText(column, row, width, background, 14, initial);
        platform::Str255 whole = initial;
        input::TrimRight(whole);
        if (!(result == whole) && result.size() > static_cast<std::size_t>(width)) std::abort();
      }
    }
  } catch (const platform::ProgramEnd&) {
  }
  return 0;
}
