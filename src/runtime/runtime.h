#pragma once
// Checked operations and the run-time error report. The report goes where the DOS program's
// standard output went: onto the screen at the cursor.

#include <cstdint>
#include <string_view>

#include "base/io_status.h"
#include "base/program_end.h"
#include "console/console.h"

namespace runtime {

class Runtime {
 public:
  Runtime(platform::Console& console, platform::IoStatus& io) : console_(console), io_(io) {}

  // After a checked operation: a pending code, its own or one left unread, ends the program.
  // The location is a file's DOS name, or the operation and its name.
  void Check(std::string_view location);
  void Check(const platform::FailureRecord& failed);
  // "Runtime error N at LOCATION." and a line end; exit code N.
  [[noreturn]] void RuntimeError(std::uint16_t code, std::string_view location);
  [[noreturn]] void RuntimeError(std::uint16_t code, const platform::FailureRecord& failed);
  [[noreturn]] void EndProgram(int code);
  // Ends with `code` after a failure the screen has already reported: `failure` is its
  // DOS code, `what` the operation (for the explanation after the screen).
  [[noreturn]] void Halt(int code, std::uint16_t failure, std::string_view what);

  platform::Console& Con() { return console_; }

 private:
  platform::Console& console_;
  platform::IoStatus& io_;
};

}  // namespace runtime
