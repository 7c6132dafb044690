// The coded writer against libvterm drawing the same coloured screen from escape sequences:
// the ratio says whether our text path costs more than a terminal emulator's.

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <string>

#include "platform/console/console.h"
#include "platform/console/memory_backend.h"
#include "platform/runtime.h"
#include "screen/coded_writer.h"

namespace {

const char* const kMenu[] = {
    "  `9(`!I`9)install `%D`7u`9s`!k's Satell`9i`7t`%e",
    "  `9(`!U`9)ninstall `%D`7u`9s`!k's Satell`9i`7t`%e",
    "  `9(`!Q`9)uit`\\",
};

void BM_CodedWriterMenu(benchmark::State& state) {
  platform::FakeClock clock;
  platform::MemoryBackend keys(clock);
  platform::Console con(keys, clock);
  platform::IoStatus io;
  platform::Runtime rt(con, io);
  screen::CodedWriter out(rt);
  for (auto _ : state) {
    out.WriteCodedLine("`r0`c`r1");
    for (int i = 0; i < 7; ++i)
      for (const char* line : kMenu) out.WriteCodedLine(line);
    benchmark::DoNotOptimize(con.Model().cells.data());
  }
}
BENCHMARK(BM_CodedWriterMenu);

void BM_VtermSameScreen(benchmark::State& state) {
  std::string bytes = "\x1b[40m\x1b[2J\x1b[H\r\n\r\n\x1b[44m";
  for (int i = 0; i < 7; ++i) {
    bytes +=
        "  \x1b[94m(\x1b[96mI\x1b[94m)install \x1b[97mD\x1b[37mu\x1b[94ms\x1b[96mk's Satell"
        "\x1b[94mi\x1b[37mt\x1b[97me\r\n";
    bytes +=
        "  \x1b[94m(\x1b[96mU\x1b[94m)ninstall \x1b[97mD\x1b[37mu\x1b[94ms\x1b[96mk's Satell"
        "\x1b[94mi\x1b[37mt\x1b[97me\r\n";
    bytes += "  \x1b[94m(\x1b[96mQ\x1b[94m)uit\r\n\r\n";
  }
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) vterm_input_write(vt, bytes.data(), bytes.size());
  vterm_free(vt);
}
BENCHMARK(BM_VtermSameScreen);

}  // namespace

BENCHMARK_MAIN();
