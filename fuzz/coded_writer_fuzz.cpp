// Random coded texts, ANSI sequences and any other bytes through the writer: whatever the
// bytes, the cursor stays on the screen, the capture's buffer holds only what a sequence can
// leave there, and nothing is read past a text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/program_end.h"
#include "console/console.h"
#include "console/memory_backend.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

namespace {

struct System {
  platform::FakeClock clock;
  platform::MemoryBackend keys{clock};
  platform::Console con{keys, clock};
  platform::IoStatus io;
  runtime::Runtime rt{con, io};
  screen::CodedWriter out{rt};
};

// The text as a Str255 whose unused bytes hold `filler`: a walk that reads past the length
// then sees digits, finals and codes in one copy and nothing in the other.
platform::Str255 WithTail(std::string_view text, std::string_view filler) {
  std::string full(text);
  while (full.size() < platform::Str255::kCapacity) full += filler;
  platform::Str255 s(full);
  s.truncate(text.size());
  return s;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckCapture(const screen::AnsiCapture& cap) {
  const platform::Str255& buf = cap.SeqBuffer();
  // Only "[" starts what is kept; a sequence left idle was given up at a carriage return.
  Check(buf.empty() || buf[0] == '[');
  Check(cap.SeqCapturing() || buf.empty() || buf.back() == '\r');
  const screen::AnsiState& s = cap.State();
  Check(s.ansi_last_fore >= 0 && s.ansi_last_fore <= 7);
  Check(!s.ansi_reset && !s.ansi_touched && !s.ansi_fore && !s.ansi_back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  System a, b;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  try {
    // Split at NUL so one input exercises several texts and the state carried between them.
    while (!all.empty()) {
      std::size_t cut = all.find('\0');
      std::string_view piece = all.substr(0, cut);
      platform::Str255 text = WithTail(piece, std::string_view("\0", 1));
      a.out.WriteCoded(text);
      b.out.WriteCoded(WithTail(piece, "1;31m`r1\x1b[5;5H9"));
      Check(a.con.CursorX() >= 1 && a.con.CursorX() <= 80);
      Check(a.con.CursorY() >= 1 && a.con.CursorY() <= 25);
      Check(a.con.Model() == b.con.Model() && a.con.TextAttr() == b.con.TextAttr());
      CheckCapture(a.out.Capture());
      (void)screen::StripCodes(text);
      (void)screen::CenterText(text, static_cast<int>(text.size()) - 40);
      all.remove_prefix(cut == std::string_view::npos ? all.size() : cut + 1);
    }
  } catch (const platform::ProgramEnd&) {
  }
  return 0;
}
