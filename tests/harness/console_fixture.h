#pragma once
// A fresh console for a test: fake clock, in-memory backend, the pending I/O result, the
// run-time error report and the coded writer, built in one line.

#include <string>
#include <type_traits>

#include "base/io_status.h"
#include "base/program_end.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/memory_backend.h"
#include "runtime/runtime.h"
#include "screen/coded_writer.h"

namespace testing_support {

struct ConsoleFixture {
  platform::FakeClock clock;
  platform::MemoryBackend keys{clock};
  platform::Console con{keys, clock};
  platform::IoStatus io;
  runtime::Runtime rt{con, io};
  screen::CodedWriter out{rt};

  // The characters of row y (1-based), columns 1..80, as stored (CP437 bytes).
  std::string Row(int y) const {
    std::string s;
    for (int x = 1; x <= platform::kCols; ++x) s += static_cast<char>(con.Model().at(x, y).ch);
    return s;
  }
  // Row y without its trailing blanks.
  std::string RowText(int y) const {
    std::string s = Row(y);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  std::uint8_t Attr(int x, int y) const { return con.Model().at(x, y).attr; }
  char Char(int x, int y) const { return static_cast<char>(con.Model().at(x, y).ch); }

  // Runs f and returns the exit code it ends with, or -1 when it returns normally.
  template <typename F>
  int ExitCode(F&& f) {
    try {
      if constexpr (std::is_same_v<decltype(f()), int>) {
        return f();  // a run that ends by returning its code
      } else {
        f();
      }
    } catch (const platform::ProgramEnd& e) {
      return e.code;
    }
    return -1;
  }
};

}  // namespace testing_support
