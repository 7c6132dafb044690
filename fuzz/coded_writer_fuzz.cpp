// Random coded texts through the writer: whatever the bytes, the cursor stays on the screen
// and nothing reads past the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/memory_backend.h"
#include "platform/program_end.h"
#include "platform/runtime.h"
#include "screen/coded_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::FakeClock clock;
  platform::MemoryBackend keys(clock);
  platform::Console con(keys, clock);
  platform::IoStatus io;
  platform::Runtime rt(con, io);
  screen::CodedWriter out(rt);
  std::string_view all(reinterpret_cast<const char*>(data), size);
  try {
    // Split at NUL so one input exercises several texts and the state carried between them.
    while (!all.empty()) {
      std::size_t cut = all.find('\0');
      platform::Str255 text(all.substr(0, cut));
      out.WriteCoded(text);
      (void)screen::StripCodes(text);
      (void)screen::CenterText(text, static_cast<int>(text.size()) - 40);
      if (con.CursorX() < 1 || con.CursorX() > 80 || con.CursorY() < 1 || con.CursorY() > 25)
        std::abort();
      all.remove_prefix(cut == std::string_view::npos ? all.size() : cut + 1);
    }
  } catch (const platform::ProgramEnd&) {
  }
  return 0;
}
